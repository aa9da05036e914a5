import type { ComponentType } from 'react';
import { useThemeStore, type ThemeMode } from '../../stores/themeStore';
import { MonitorIcon, MoonIcon, SunIcon } from '../icons';

interface ThemeChoice {
  mode: ThemeMode;
  title: string;
  label: string;
  Icon: ComponentType<{ size?: number; strokeWidth?: number }>;
}

export const THEME_CHOICES: ThemeChoice[] = [
  { mode: 'light', title: 'Light', label: 'Light mode', Icon: SunIcon },
  { mode: 'system', title: 'System', label: 'System theme', Icon: MonitorIcon },
  { mode: 'dark', title: 'Dark', label: 'Dark mode', Icon: MoonIcon },
];

export function themeButtonClass(selected: boolean): string {
  return `p-1.5 rounded-md transition-colors ${
    selected ? 'bg-primary text-white' : 'text-text-secondary hover:text-text-primary'
  }`;
}

/** The theme control of the sign-in and sign-up pages. */
export function ThemeSwitcher() {
  const mode = useThemeStore((s) => s.mode);
  const setMode = useThemeStore((s) => s.setMode);
  return (
    <div className="flex gap-1 rounded-lg border border-border bg-surface p-1">
      {THEME_CHOICES.map(({ mode: choice, title, label, Icon }) => (
        <button
          key={choice}
          type="button"
          title={title}
          aria-label={label}
          aria-pressed={mode === choice}
          onClick={() => setMode(choice)}
          className={themeButtonClass(mode === choice)}
        >
          <Icon size={16} strokeWidth={2} />
        </button>
      ))}
    </div>
  );
}
