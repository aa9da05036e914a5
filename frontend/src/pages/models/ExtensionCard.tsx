import { Button, Card } from '../../components/ui';
import type { ModelExtension } from '../../services/extensionService';
import type { ExtensionStatus } from '../../stores/extensionsStore';
import { formatSize } from '../../lib/modelText';
import { TINT } from '../../components/page/pageParts';

export interface ExtensionCardProps {
  extension: ModelExtension;
  status: ExtensionStatus;
  compatible: boolean;
  installedVersion?: string;
  onInstall: () => void;
  onUninstall: () => void;
}

export function ExtensionCard({ extension, status, compatible, installedVersion, onInstall, onUninstall }: ExtensionCardProps) {
  const e = extension;
  return (
    <Card className="p-5" data-extension={e.id}>
      <div className="flex items-start justify-between gap-4">
        <div>
          <h4 className="text-base font-semibold text-text-primary">{e.name}</h4>
          <p className="mt-1 text-xs text-text-secondary">
            {`v${e.version} · ${formatSize(e.size)} · Requires model v${e.requiredModelVersion}+`}
          </p>
        </div>
        {status === 'installed' ? (
          <Button size="sm" variant="danger" onClick={onUninstall}>
            Uninstall
          </Button>
        ) : (
          <Button size="sm" variant="primary" disabled={status === 'installing' || !compatible} onClick={onInstall}>
            {status === 'installing' ? 'Installing...' : 'Install'}
          </Button>
        )}
      </div>
      <p className="mt-3 text-sm text-text-secondary">{e.description}</p>
      <h5 className="mt-4 mb-2 text-xs font-medium text-text-primary">Capabilities</h5>
      <div className="flex flex-wrap gap-2">
        {e.capabilities.map((capability, i) => (
          <span key={i} className="rounded-full px-2.5 py-0.5 text-xs font-medium text-primary bg-primary-10">
            {capability}
          </span>
        ))}
      </div>
      {!compatible && (
        <div className={`mt-4 rounded-lg px-3 py-2 text-xs text-warning ${TINT.warningBox}`}>
          <strong>Incompatible:</strong>
          {` This extension requires model version ${e.requiredModelVersion} or higher.`}
          {installedVersion !== undefined && ` Your installed version is ${installedVersion}.`}
        </div>
      )}
    </Card>
  );
}
