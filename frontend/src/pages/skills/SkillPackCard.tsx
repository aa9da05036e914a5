import { Button, Card } from '../../components/ui';
import { useKeepFocus } from '../../hooks/useKeepFocus';
import type { SkillPackListing } from '../../services/skillRegistry';
import { CheckIcon, TINT } from '../../components/page/pageParts';
import { NOT_IN_CATALOGUE } from '../../lib/catalogue';

export interface SkillPackCardProps {
  pack: SkillPackListing;
  /** False for an installed pack that the registry does not list (or could not be read). */
  inCatalogue?: boolean;
  installed: boolean;
  installing: boolean;
  expanded: boolean;
  onToggle: () => void;
  onInstall: () => void;
  onUninstall: () => void;
}

const BOX = 'rounded-lg bg-surface-secondary p-3 text-xs text-text-secondary';

function Details({ pack }: { pack: SkillPackListing }) {
  return (
    <div className="mt-3 space-y-3">
      <div>
        <p className="mb-1 text-[11px] font-medium text-text-primary">System Prompt</p>
        <div className={BOX}>{pack.systemPrompt}</div>
      </div>
      <div>
        <p className="mb-1 text-[11px] font-medium text-text-primary">Rules</p>
        <div className={`${BOX} whitespace-pre-wrap break-words`}>{pack.rules}</div>
      </div>
    </div>
  );
}

function Actions({ installed, installing, onInstall, onUninstall }: Omit<SkillPackCardProps, 'pack' | 'inCatalogue' | 'expanded' | 'onToggle'>) {
  if (installed) {
    return (
      <>
        <span className="inline-flex items-center gap-1 text-xs font-medium text-success">
          <CheckIcon size={14} />
          Installed
        </span>
        <Button size="sm" variant="danger" className="ml-2" onClick={onUninstall}>
          Uninstall
        </Button>
      </>
    );
  }
  return (
    <Button size="sm" variant="primary" busy={installing} onClick={onInstall}>
      {installing ? 'Installing...' : 'Install'}
    </Button>
  );
}

export function SkillPackCard({ pack, inCatalogue = true, expanded, onToggle, ...state }: SkillPackCardProps) {
  const extra = pack.keywords.length - 5;
  // Install and Uninstall replace their own button.
  const keep = useKeepFocus<HTMLDivElement>();
  return (
    <Card
      ref={keep}
      tabIndex={-1}
      role="group"
      aria-label={pack.name}
      data-skill-pack={pack.id}
      className={`p-5 flex flex-col justify-between focus:outline-none focus-visible:ring-2 focus-visible:ring-primary ${state.installed ? TINT.successBorder : ''}`}
    >
      <div>
        <div className="flex items-start justify-between gap-2">
          <h2 className="text-base font-semibold text-text-primary">{pack.name}</h2>
          <span
            className={`rounded-full px-2 py-0.5 text-[11px] font-medium ${
              pack.type === 'language' ? TINT.primaryPill : TINT.successPill
            }`}
          >
            {pack.type}
          </span>
        </div>
        <p className="mt-1 text-xs text-text-secondary">{`v${pack.version}`}</p>
        {!inCatalogue && <p className="mt-1 text-xs text-text-secondary">{NOT_IN_CATALOGUE}</p>}
        <p className="mt-2 text-sm text-text-secondary">{pack.description}</p>
        <div className="mt-3 flex flex-wrap gap-1.5">
          {pack.keywords.slice(0, 5).map((keyword, i) => (
            <span key={i} className="rounded-full bg-surface-secondary px-2 py-0.5 text-[11px] text-text-secondary">
              {keyword}
            </span>
          ))}
          {extra > 0 && <span className="text-[11px] text-text-secondary">{`+${extra} more`}</span>}
        </div>
        <button
          type="button"
          aria-expanded={expanded}
          onClick={onToggle}
          className="mt-3 text-xs font-medium text-primary hover:text-primary-hover"
        >
          {expanded ? 'Hide details' : 'View prompt & rules'}
        </button>
        {expanded && <Details pack={pack} />}
      </div>
      <div className="mt-4 flex items-center justify-end">
        <Actions {...state} />
      </div>
    </Card>
  );
}
