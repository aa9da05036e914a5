import { Button, Card, ProgressBar } from '../../components/ui';
import { CheckIcon } from '../../components/page/pageParts';
import { useUpdater } from '../../hooks/useUpdater';
import { services } from '../../services/services';

export function UpdatesPage() {
  const u = useUpdater();
  const info = u.updateInfo;
  const busy = u.state === 'checking' || u.state === 'downloading';
  return (
    <div className="p-6 w-full space-y-6">
      <p className="text-text-secondary">Check for and install application updates.</p>
      {u.error && (
        <div role="alert" className="alert-error rounded-lg px-4 py-3 text-sm">
          {u.error}
        </div>
      )}
      <Card className="p-5 flex items-center justify-between gap-4">
        <div>
          <p className="text-sm text-text-secondary">Current Version</p>
          <p className="text-lg font-semibold text-text-primary">{`v${info ? info.currentVersion : services().facts.version}`}</p>
        </div>
        <Button size="sm" variant="secondary" disabled={busy} busy={u.state === 'checking'} onClick={() => void u.checkForUpdate()}>
          {u.state === 'checking' ? 'Checking...' : 'Check for Updates'}
        </Button>
      </Card>
      {u.state === 'available' && info && (
        <Card className="p-5 space-y-2 !border-primary">
          <p className="text-sm font-medium text-primary">New version available</p>
          <p className="text-lg font-semibold text-text-primary">{`v${info.latestVersion}`}</p>
          {info.releaseNotes && <p className="text-sm text-text-secondary">{info.releaseNotes}</p>}
          {info.downloadSize ? (
            <p className="text-xs text-text-secondary">{`Download size: ${(info.downloadSize / 1_000_000).toFixed(1)} MB`}</p>
          ) : null}
          <Button size="md" variant="primary" onClick={() => void u.downloadAndInstall()}>
            Download &amp; Install
          </Button>
        </Card>
      )}
      {u.state === 'downloading' && (
        <Card className="p-5">
          <p className="mb-3 text-sm font-medium text-text-primary">Downloading update...</p>
          <ProgressBar percentage={u.downloadProgress} />
        </Card>
      )}
      {u.state === 'ready' && (
        <Card className="p-5 space-y-2 !border-success">
          <p className="text-sm font-medium text-success">Update installed successfully</p>
          <p className="text-sm text-text-secondary">Restart the application to apply changes.</p>
          <Button size="sm" variant="primary" onClick={() => void u.restart()}>
            Restart Now
          </Button>
        </Card>
      )}
      {u.state === 'idle' && info && !info.available && (
        <Card className="p-5 flex items-center gap-2 text-success">
          <CheckIcon size={20} />
          <span className="font-medium">You&apos;re up to date</span>
        </Card>
      )}
    </div>
  );
}
