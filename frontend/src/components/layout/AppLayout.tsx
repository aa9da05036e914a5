import { Outlet, useLocation } from 'react-router-dom';
import { useNarrowWindow } from '../../hooks/useNarrowWindow';
import { Sidebar } from './Sidebar';
import { TopBar } from './TopBar';
import { UpdateBanner } from './UpdateBanner';

/** The frame of every guarded page; only the content pane scrolls. */
export function AppLayout() {
  const narrow = useNarrowWindow();
  const { pathname } = useLocation();
  return (
    <div className="flex h-screen overflow-hidden bg-surface">
      {!narrow && <Sidebar />}
      <div className="flex-1 min-w-0 flex flex-col">
        <TopBar />
        <UpdateBanner />
        <div className="relative flex-1 min-h-0">
          <main className="h-full overflow-y-auto bg-background rounded-tl-2xl border-l border-t border-border-50">
            <div className={pathname === '/' ? 'h-full w-full' : 'h-full max-w-5xl mx-auto'}>
              <Outlet />
            </div>
          </main>
          <div aria-hidden="true" className="pointer-events-none absolute top-0 left-0 w-5 h-5 bg-surface">
            {/* The fill carries the pane's border round the curve, so the edge runs on without a step. */}
            <div className="w-full h-full bg-background rounded-tl-2xl border-l border-t border-border-50" />
          </div>
        </div>
      </div>
    </div>
  );
}
