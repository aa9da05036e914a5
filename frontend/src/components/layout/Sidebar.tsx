import { useState } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { useAuthStore } from '../../stores/authStore';
import { useThemeStore } from '../../stores/themeStore';
import { SignOutIcon } from '../icons';
import { isEntryActive, NAV_ENTRIES, SETTINGS_ENTRY, type NavEntry } from './navigation';
import { SignOutDialog } from './SignOutDialog';

const ENTRY =
  'w-full flex items-center gap-3 px-3 py-2.5 rounded-button text-sm font-medium transition-colors';
const ACTIVE = 'bg-primary text-white';
const INACTIVE = 'text-text-primary hover:bg-surface-secondary';

function EntryButton({ entry, active, onClick }: { entry: NavEntry; active: boolean; onClick: () => void }) {
  const { Icon } = entry;
  return (
    <button
      type="button"
      onClick={onClick}
      aria-current={active ? 'page' : undefined}
      className={`${ENTRY} ${active ? ACTIVE : INACTIVE}`}
    >
      <Icon size={20} />
      <span>{entry.label}</span>
    </button>
  );
}

export function Sidebar() {
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const isAuthenticated = useAuthStore((s) => s.isAuthenticated);
  const isDark = useThemeStore((s) => s.isDark);
  const [signingOut, setSigningOut] = useState(false);

  const entry = (e: NavEntry) => (
    <EntryButton key={e.path} entry={e} active={isEntryActive(e.path, pathname)} onClick={() => navigate(e.path)} />
  );

  return (
    <nav aria-label="Main navigation" className="w-48 h-full shrink-0 flex flex-col bg-surface">
      <div className="px-6 pt-2 pb-4">
        <img src={isDark ? '/Rect Logo.png' : '/Rectangle Light Logo.png'} alt="Tavrel" className="h-12 w-auto" />
      </div>
      <div className="flex-1 overflow-y-auto px-3 py-4 space-y-1">{NAV_ENTRIES.map(entry)}</div>
      <div className="px-3 py-4 space-y-1">
        {entry(SETTINGS_ENTRY)}
        {isAuthenticated && (
          <button type="button" onClick={() => setSigningOut(true)} className={`${ENTRY} ${INACTIVE}`}>
            <SignOutIcon size={20} />
            <span>Sign Out</span>
          </button>
        )}
      </div>
      <SignOutDialog isOpen={signingOut} onClose={() => setSigningOut(false)} />
    </nav>
  );
}
