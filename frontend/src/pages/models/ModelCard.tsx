import { useNavigate } from 'react-router-dom';
import { useKeepFocus } from '../../hooks/useKeepFocus';
import { Card, ProgressBar } from '../../components/ui';
import { BusyRing } from '../../components/ui/Button';
import type { RegistryModel } from '../../services/modelService';
import type { ModelStatus } from '../../stores/modelsStore';
import { ModelActions } from './ModelActions';
import { NOT_IN_CATALOGUE } from '../../lib/catalogue';
import { formatSize } from '../../lib/modelText';
import { CheckIcon, StorageIcon } from '../../components/page/pageParts';

const PILLS: Record<string, { text: string; colour: string }> = {
  installed: { text: 'Installed', colour: 'text-success' },
  installing: { text: 'Installing...', colour: 'text-warning' },
  updating: { text: 'Updating...', colour: 'text-warning' },
  update_available: { text: 'Update Available', colour: 'text-primary' },
};

function StatusPill({ status, active }: { status: ModelStatus; active: boolean }) {
  if (active) {
    return (
      <span className="inline-flex items-center gap-1.5 text-xs font-medium text-primary">
        <span className="w-2 h-2 rounded-full bg-primary animate-pulse" aria-hidden="true" />
        Active
      </span>
    );
  }
  const pill = Object.prototype.hasOwnProperty.call(PILLS, status)
    ? PILLS[status]
    : { text: 'Not Installed', colour: 'text-text-secondary' };
  return <span className={`text-xs font-medium ${pill.colour}`}>{pill.text}</span>;
}

/**
 * What the runtime does with the model: serves it, is starting on it, failed on it (with
 * the reason), or none of these.
 */
export type RuntimeMark =
  | { kind: 'none' }
  | { kind: 'serving' }
  | { kind: 'switching' }
  | { kind: 'failed'; text: string };

export interface ModelCardProps {
  model: RegistryModel;
  /** False for an installed model that the catalogue does not list. */
  inCatalogue?: boolean;
  status: ModelStatus;
  progress: number;
  runtime: RuntimeMark;
  onInstall: () => void;
  onUninstall: () => void;
  onUpdate: () => void;
  onSetActive: () => void;
}

export function ModelCard({ model, inCatalogue = true, status, progress, runtime, onSetActive, ...actions }: ModelCardProps) {
  const navigate = useNavigate();
  const active = runtime.kind === 'serving';
  const switching = runtime.kind === 'switching';
  const failed = runtime.kind === 'failed';
  const busy = status === 'installing' || status === 'updating';
  // Install, Set as Active and the like replace their own button.
  const keep = useKeepFocus<HTMLDivElement>();
  return (
    <Card ref={keep} tabIndex={-1} aria-label={model.name} role="group"
      className={`p-5 flex flex-col gap-4 focus:outline-none focus-visible:ring-2 focus-visible:ring-primary ${active ? '!border-primary' : ''}`}
      data-model-card={model.id}>
      {/* The name is the link to the details; its click area covers the card's head. */}
      <div className="relative">
        <div className="flex items-start justify-between gap-2">
          <h2 className="text-base font-semibold text-text-primary">
            <button
              type="button"
              aria-label={`View details for ${model.name}`}
              onClick={() => navigate(`/models/${encodeURIComponent(model.id)}`)}
              className="text-left rounded-sm after:absolute after:inset-0 after:content-[''] focus:outline-none focus-visible:ring-2 focus-visible:ring-primary"
            >
              {model.name}
            </button>
          </h2>
          <StatusPill status={status} active={active} />
        </div>
        <p className="mt-1 text-xs text-text-secondary">{`v${model.version} · ${formatSize(model.size)}`}</p>
        {!inCatalogue && <p className="mt-1 text-xs text-text-secondary">{NOT_IN_CATALOGUE}</p>}
        <p className="mt-2 text-sm text-text-secondary line-clamp-2">{model.description}</p>
      </div>
      {busy && <ProgressBar percentage={progress} showLabel={false} />}
      {active ? (
        <p className="flex items-center gap-1.5 text-sm text-primary">
          <CheckIcon />
          Currently in use
        </p>
      ) : (
        <div className="flex items-center justify-between gap-2">
          {status === 'installed' ? (
            <button
              type="button"
              onClick={onSetActive}
              disabled={switching}
              aria-busy={switching || undefined}
              className="inline-flex items-center text-sm font-medium text-primary hover:underline disabled:cursor-progress disabled:no-underline"
            >
              {switching && <BusyRing />}
              {failed ? 'Start again' : 'Set as Active'}
            </button>
          ) : (
            <span />
          )}
          <ModelActions status={status} {...actions} />
        </div>
      )}
      {runtime.kind === 'failed' && (
        <p role="alert" className="text-xs text-error break-words">
          {runtime.text}
        </p>
      )}
      {(status === 'installed' || active) && (
        <p className="flex items-center gap-1.5 text-xs text-text-secondary">
          <StorageIcon size={14} />
          {`${formatSize(model.size)} on disk`}
        </p>
      )}
    </Card>
  );
}
