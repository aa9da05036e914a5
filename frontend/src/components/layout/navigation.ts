import type { ComponentType } from 'react';
import {
  ChatIcon,
  CogIcon,
  CreditCardIcon,
  CubeIcon,
  MonitorIcon,
  PuzzleIcon,
  TrayArrowDownIcon,
} from '../icons';

export interface NavEntry {
  label: string;
  path: string;
  Icon: ComponentType<{ size?: number }>;
}

export const NAV_ENTRIES: NavEntry[] = [
  { label: 'Chat', path: '/', Icon: ChatIcon },
  { label: 'Models', path: '/models', Icon: CubeIcon },
  { label: 'Skill Packs', path: '/extensions', Icon: PuzzleIcon },
  { label: 'Subscription', path: '/subscription', Icon: CreditCardIcon },
  { label: 'System Check', path: '/system-check', Icon: MonitorIcon },
  { label: 'Updates', path: '/updates', Icon: TrayArrowDownIcon },
];

export const SETTINGS_ENTRY: NavEntry = { label: 'Settings', path: '/settings', Icon: CogIcon };

/** "/" is active only on "/"; every other entry on its path and below (plain prefix). */
export function isEntryActive(entryPath: string, pathname: string): boolean {
  return entryPath === '/' ? pathname === '/' : pathname.startsWith(entryPath);
}

/** The guarded pages with their header titles, in table order. */
export const PAGE_TITLES: Array<[string, string]> = [
  ['/', 'Chat'],
  ['/models', 'Models'],
  ['/extensions', 'Skill Packs'],
  ['/subscription', 'Subscription'],
  ['/system-check', 'System Check'],
  ['/updates', 'Updates'],
  ['/settings', 'Settings'],
  ['/account', 'Account'],
];

/** The header title: the exact path's, else the first prefix's (leaving "/" aside), else none. */
export function pageTitle(pathname: string): string {
  const exact = PAGE_TITLES.find(([path]) => path === pathname);
  if (exact) return exact[1];
  const prefix = PAGE_TITLES.find(([path]) => path !== '/' && pathname.startsWith(path));
  return prefix ? prefix[1] : '';
}
