import type { ReactNode } from 'react';
import { Button, ProgressBar } from '../ui';
import { useUpdater } from '../../hooks/useUpdater';

function Strip({ children }: { children: ReactNode }) {
  return (
    <div data-testid="update-banner" className="bg-surface px-6 py-2">
      {children}
    </div>
  );
}

/** Text and buttons side by side; on a narrow window the buttons move below the text rather than squeeze it. */
function Row({ text, children }: { text: ReactNode; children: ReactNode }) {
  return (
    <div className="flex flex-wrap items-center justify-between gap-x-4 gap-y-2">
      <div className="min-w-0 flex-1 basis-48">{text}</div>
      <div className="flex shrink-0 items-center gap-2">{children}</div>
    </div>
  );
}

/** The update notice under the header of every page; hidden while idle or checking. */
export function UpdateBanner() {
  const u = useUpdater();
  const later = (
    <Button size="sm" variant="secondary" onClick={u.dismiss}>
      Later
    </Button>
  );

  if (u.state === 'available' && u.updateInfo) {
    const notes = u.updateInfo.releaseNotes;
    return (
      <Strip>
        <Row
          text={
            <>
              <p className="text-sm font-medium text-text-primary">{`Update available: v${u.updateInfo.latestVersion}`}</p>
              {notes && <p className="truncate text-xs text-text-secondary">{notes}</p>}
            </>
          }
        >
          <Button size="sm" variant="primary" onClick={() => void u.downloadAndInstall()}>
            Download &amp; Install
          </Button>
          {later}
        </Row>
      </Strip>
    );
  }
  if (u.state === 'downloading') {
    return (
      <Strip>
        <Row text={<p className="text-sm text-text-primary">Downloading update...</p>}>
          <span className="text-sm text-text-secondary">{`${Math.round(u.downloadProgress)}%`}</span>
        </Row>
        <ProgressBar className="mt-2" percentage={u.downloadProgress} showLabel={false} />
      </Strip>
    );
  }
  if (u.state === 'ready') {
    return (
      <Strip>
        <Row text={<p className="text-sm text-text-primary">Update installed. Restart to apply changes.</p>}>
          <Button size="sm" variant="primary" onClick={() => void u.restart()}>
            Restart Now
          </Button>
          {later}
        </Row>
      </Strip>
    );
  }
  if (u.state === 'error' && u.error) {
    return (
      <Strip>
        <Row text={<p className="text-sm text-error">{u.error}</p>}>
          <Button size="sm" variant="secondary" onClick={u.dismiss}>
            Dismiss
          </Button>
        </Row>
      </Strip>
    );
  }
  return null;
}
