import { useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { useNavigate } from 'react-router-dom';
import { useAuthStore, userInitial, userLabel } from '../../stores/authStore';
import { useThemeStore } from '../../stores/themeStore';
import { ChevronDownIcon, PaintbrushIcon, SignOutIcon, UserIcon } from '../icons';
import { THEME_CHOICES, themeButtonClass } from './ThemeSwitcher';

/** The menu's entries in their order. */
const items = (menu: HTMLElement | null) => Array.from(menu?.querySelectorAll<HTMLElement>('[role^=menuitem]') ?? []);

const ROW = 'w-full flex items-center gap-3 px-4 py-2.5 text-sm transition-colors hover:bg-background';

export function UserMenu({ onSignOut }: { onSignOut: () => void }) {
  const session = useAuthStore((s) => s.session);
  const mode = useThemeStore((s) => s.mode);
  const setMode = useThemeStore((s) => s.setMode);
  const navigate = useNavigate();
  const [open, setOpen] = useState(false);
  const block = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return undefined;
    const onPointer = (event: MouseEvent) => {
      if (!block.current?.contains(event.target as Node)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      setOpen(false);
      button.current?.focus();
    };
    document.addEventListener('mousedown', onPointer);
    document.addEventListener('keydown', onKey);
    // The menu takes the focus on its first entry as it opens.
    items(menu.current)[0]?.focus();
    return () => {
      document.removeEventListener('mousedown', onPointer);
      document.removeEventListener('keydown', onKey);
    };
  }, [open]);

  /** Arrow keys, Home and End move among the entries; Tab leaves the menu and closes it. */
  const menuKey = (event: ReactKeyboardEvent) => {
    const entries = items(menu.current);
    const at = entries.indexOf(document.activeElement as HTMLElement);
    const next: Record<string, number> = {
      ArrowDown: (at + 1) % entries.length,
      ArrowUp: (at - 1 + entries.length) % entries.length,
      Home: 0,
      End: entries.length - 1,
    };
    if (event.key in next) {
      event.preventDefault();
      entries[next[event.key]]?.focus();
    } else if (event.key === 'Tab') setOpen(false);
  };

  const label = userLabel(session);
  return (
    <div ref={block} className="relative">
      <button
        ref={button}
        type="button"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((v) => !v)}
        className="flex items-center gap-2 rounded-lg px-2 py-1.5 transition-colors hover:bg-surface-secondary"
      >
        <span className="w-8 h-8 shrink-0 rounded-full bg-primary-10 flex items-center justify-center text-sm font-medium text-primary">
          {userInitial(session)}
        </span>
        <span data-testid="user-label" className="hidden sm:block max-w-[12rem] truncate text-sm font-medium text-text-primary">
          {label}
        </span>
        <ChevronDownIcon
          size={16}
          className={`text-text-secondary transition-transform ${open ? 'rotate-180' : ''}`}
        />
      </button>
      {open && (
        <div
          ref={menu}
          role="menu"
          aria-label="User menu"
          onKeyDown={menuKey}
          className="absolute right-0 top-full mt-1 w-64 z-50 rounded-xl border border-border bg-surface shadow-lg py-1"
        >
          <div role="none" className="px-4 py-3 text-center border-b border-border">
            <p className="text-sm font-medium text-text-primary break-words">{label}</p>
            <p className="text-xs text-text-secondary break-all">{session?.email ?? ''}</p>
          </div>
          <button
            type="button"
            role="menuitem"
            tabIndex={-1}
            className={`${ROW} text-text-primary`}
            onClick={() => {
              navigate('/account');
              setOpen(false);
            }}
          >
            <UserIcon size={16} />
            <span>Account Settings</span>
          </button>
          <div role="group" aria-labelledby="user-menu-theme" className="flex items-center gap-3 px-4 py-2.5 text-sm text-text-primary">
            <PaintbrushIcon size={16} />
            <span id="user-menu-theme">Theme</span>
            <div role="none" className="ml-auto flex gap-0.5 rounded-lg border border-border bg-background p-0.5">
              {THEME_CHOICES.map(({ mode: choice, title, Icon }) => (
                <button
                  key={choice}
                  type="button"
                  role="menuitemradio"
                  tabIndex={-1}
                  title={title}
                  aria-label={title}
                  aria-checked={mode === choice}
                  onClick={() => setMode(choice)}
                  className={themeButtonClass(mode === choice)}
                >
                  <Icon size={14} strokeWidth={2} />
                </button>
              ))}
            </div>
          </div>
          <div role="separator" className="my-1 h-px bg-border" />
          <button
            type="button"
            role="menuitem"
            tabIndex={-1}
            className={`${ROW} text-error`}
            onClick={() => {
              // The dialog gives the focus back to the menu's button when it closes.
              button.current?.focus();
              onSignOut();
              setOpen(false);
            }}
          >
            <SignOutIcon size={16} />
            <span>Sign Out</span>
          </button>
        </div>
      )}
    </div>
  );
}
