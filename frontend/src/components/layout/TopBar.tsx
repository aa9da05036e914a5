import { useEffect, useRef, useState } from 'react';
import { useLocation } from 'react-router-dom';
import { useNarrowWindow } from '../../hooks/useNarrowWindow';
import { useAuthStore } from '../../stores/authStore';
import { MenuIcon } from '../icons';
import { pageTitle } from './navigation';
import { Sidebar } from './Sidebar';
import { SignOutDialog } from './SignOutDialog';
import { UserMenu } from './UserMenu';

export function TopBar() {
  const { pathname } = useLocation();
  const narrow = useNarrowWindow();
  const isAuthenticated = useAuthStore((s) => s.isAuthenticated);
  const [drawerOpen, setDrawerOpen] = useState(false);
  const [signingOut, setSigningOut] = useState(false);

  const menuButton = useRef<HTMLButtonElement>(null);
  const drawer = useRef<HTMLDivElement>(null);

  useEffect(() => setDrawerOpen(false), [pathname]);

  // The open drawer takes the focus on its first entry; Escape closes it and the focus goes
  // back to the menu button.
  useEffect(() => {
    if (!drawerOpen) return undefined;
    drawer.current?.querySelector<HTMLElement>('button')?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || document.querySelector('[role=dialog]')) return;
      setDrawerOpen(false);
      menuButton.current?.focus();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [drawerOpen]);

  return (
    <header className="h-14 shrink-0 flex items-center justify-between px-6 bg-surface">
      <div className="flex items-center gap-3">
        {narrow && (
          <button
            ref={menuButton}
            type="button"
            aria-label="Open navigation menu"
            aria-expanded={drawerOpen}
            onClick={() => setDrawerOpen(true)}
            className="p-1.5 rounded-lg text-text-primary transition-colors hover:bg-surface-secondary"
          >
            <MenuIcon size={20} strokeWidth={2} />
          </button>
        )}
        <h1 className="text-lg font-semibold text-text-primary">{pageTitle(pathname)}</h1>
      </div>
      <div>{isAuthenticated && <UserMenu onSignOut={() => setSigningOut(true)} />}</div>
      {drawerOpen && (
        <>
          <div
            data-testid="drawer-backdrop"
            className="fixed inset-0 z-40 bg-black/30"
            onClick={() => setDrawerOpen(false)}
          />
          <div ref={drawer} data-testid="drawer" className="fixed inset-y-0 left-0 z-50 w-64">
            <Sidebar />
          </div>
        </>
      )}
      <SignOutDialog isOpen={signingOut} onClose={() => setSigningOut(false)} />
    </header>
  );
}
