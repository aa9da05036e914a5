import { useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { useAuthStore, userInitial, userLabel } from '../../stores/authStore';
import { useThemeStore } from '../../stores/themeStore';
import { ChevronDownIcon, PaintbrushIcon, SignOutIcon, UserIcon } from '../icons';
import { THEME_CHOICES, themeButtonClass } from './ThemeSwitcher';

const ROW = 'w-full flex items-center gap-3 px-4 py-2.5 text-sm transition-colors hover:bg-background';

export function UserMenu({ onSignOut }: { onSignOut: () => void }) {
  const session = useAuthStore((s) => s.session);
  const mode = useThemeStore((s) => s.mode);
  const setMode = useThemeStore((s) => s.setMode);
  const navigate = useNavigate();
  const [open, setOpen] = useState(false);
  const block = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return undefined;
    const onPointer = (event: MouseEvent) => {
      if (!block.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onPointer);
    return () => document.removeEventListener('mousedown', onPointer);
  }, [open]);

  const label = userLabel(session);
  return (
    <div ref={block} className="relative">
      <button
        type="button"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((v) => !v)}
        className="flex items-center gap-2 rounded-lg px-2 py-1.5 transition-colors hover:bg-surface-secondary"
      >
        <span className="w-8 h-8 rounded-full bg-primary-10 flex items-center justify-center text-sm font-medium text-primary">
          {userInitial(session)}
        </span>
        <span data-testid="user-label" className="hidden sm:block text-sm font-medium text-text-primary">
          {label}
        </span>
        <ChevronDownIcon
          size={16}
          className={`text-text-secondary transition-transform ${open ? 'rotate-180' : ''}`}
        />
      </button>
      {open && (
        <div
          role="menu"
          className="absolute right-0 top-full mt-1 w-64 z-50 rounded-xl border border-border bg-surface shadow-lg py-1"
        >
          <div className="px-4 py-3 text-center border-b border-border">
            <p className="text-sm font-medium text-text-primary">{label}</p>
            <p className="text-xs text-text-secondary">{session?.email ?? ''}</p>
          </div>
          <button
            type="button"
            role="menuitem"
            className={`${ROW} text-text-primary`}
            onClick={() => {
              navigate('/account');
              setOpen(false);
            }}
          >
            <UserIcon size={16} />
            <span>Account Settings</span>
          </button>
          <div className="flex items-center gap-3 px-4 py-2.5 text-sm text-text-primary">
            <PaintbrushIcon size={16} />
            <span>Theme</span>
            <div className="ml-auto flex gap-0.5 rounded-lg border border-border bg-background p-0.5">
              {THEME_CHOICES.map(({ mode: choice, title, Icon }) => (
                <button
                  key={choice}
                  type="button"
                  title={title}
                  aria-pressed={mode === choice}
                  onClick={() => setMode(choice)}
                  className={themeButtonClass(mode === choice)}
                >
                  <Icon size={14} strokeWidth={2} />
                </button>
              ))}
            </div>
          </div>
          <div className="my-1 h-px bg-border" />
          <button
            type="button"
            role="menuitem"
            className={`${ROW} text-error`}
            onClick={() => {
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
