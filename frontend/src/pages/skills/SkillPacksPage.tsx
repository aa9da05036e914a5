import { useEffect, useState } from 'react';
import { useAlive } from '../../hooks/useAlive';
import { services } from '../../services/services';
import { fetchSkillRegistry, type SkillPackListing } from '../../services/skillRegistry';
import { PageSpinner, TINT } from '../../components/page/pageParts';
import { SkillPackCard } from './SkillPackCard';
import { SparklesIcon } from '../../components/chat/icons';

/**
 * The cloud registry's skill packs, then every installed pack it does not list (all of them
 * while the registry cannot be read), with the installed ones read from the program.
 */
function useSkillPacks() {
  const [listings, setListings] = useState<SkillPackListing[]>([]);
  const [installedPacks, setInstalledPacks] = useState<SkillPackListing[]>([]);
  const [installedIds, setInstalledIds] = useState<Set<string>>(new Set());
  const [loading, setLoading] = useState(true);
  const [installingId, setInstallingId] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const alive = useAlive();

  useEffect(() => {
    let current = true;
    void (async () => {
      const [reply, installed] = await Promise.all([
        fetchSkillRegistry(services().facts.cloudBaseUrl),
        // Every pack then shows as not installed.
        services().inShell ? services().skills.installed().catch(() => []) : Promise.resolve([]),
      ]);
      if (!current) return;
      if (reply.kind === 'unreachable') setError('Could not connect to server');
      else if (reply.kind === 'failed') setError('Failed to load skill packs');
      else setListings(reply.listings);
      if (Array.isArray(installed)) {
        setInstalledPacks(installed);
        setInstalledIds(new Set(installed.map((pack) => pack.id)));
      }
      setLoading(false);
    })();
    return () => {
      current = false;
    };
  }, []);

  const change = (id: string, installed: boolean) =>
    setInstalledIds((ids) => {
      const next = new Set(ids);
      if (installed) next.add(id);
      else next.delete(id);
      return next;
    });

  const install = async (pack: SkillPackListing) => {
    setInstallingId(pack.id);
    try {
      if (services().inShell) await services().skills.install(pack);
      if (alive()) change(pack.id, true);
    } catch {
      if (alive()) setError(`Failed to install ${pack.name}`);
    } finally {
      if (alive()) setInstallingId(null);
    }
  };

  const uninstall = async (id: string) => {
    try {
      if (services().inShell) await services().skills.uninstall(id);
      if (alive()) change(id, false);
    } catch {
      if (alive()) setError('Failed to uninstall skill pack');
    }
  };

  // An installed pack the registry does not list leaves the page once it is uninstalled.
  const unlisted = installedPacks.filter((pack) => installedIds.has(pack.id) && !listings.some((l) => l.id === pack.id));
  const shown = [
    ...listings.map((pack) => ({ pack, inCatalogue: true })),
    ...unlisted.map((pack) => ({ pack, inCatalogue: false })),
  ];
  return { shown, installedIds, loading, installingId, error, setError, install, uninstall };
}

export function SkillPacksPage() {
  const packs = useSkillPacks();
  const [expandedId, setExpandedId] = useState<string | null>(null);

  if (packs.loading) {
    return <PageSpinner label="Loading skill packs" />;
  }

  return (
    <div className="p-6 w-full">
      <p className="mb-2 text-text-secondary">
        Skill packs enhance your AI&apos;s responses with domain-specific expertise. Install the ones you need.
      </p>
      <p className="mb-6 flex items-center gap-1 text-xs text-text-secondary">
        {/* The sparkles are drawn, not typed: no font on the machine needs to hold the emoji. */}
        <SparklesIcon size={14} className="shrink-0 text-primary" />
        <span>
          <span className="sr-only">✨ </span>
          Installed skill packs are automatically detected and applied based on your query.
        </span>
      </p>
      {packs.error && (
        <div role="alert" className={`mb-4 rounded-lg px-4 py-3 text-sm text-error ${TINT.errorBox}`}>
          {packs.error}
          <button type="button" className="ml-2 underline" onClick={() => packs.setError(null)}>
            dismiss
          </button>
        </div>
      )}
      <div className="grid grid-cols-1 sm:grid-cols-2 lg:grid-cols-3 gap-4 items-start">
        {packs.shown.map(({ pack, inCatalogue }) => (
          <SkillPackCard
            key={pack.id}
            pack={pack}
            inCatalogue={inCatalogue}
            installed={packs.installedIds.has(pack.id)}
            installing={packs.installingId === pack.id}
            expanded={expandedId === pack.id}
            onToggle={() => setExpandedId((id) => (id === pack.id ? null : pack.id))}
            onInstall={() => void packs.install(pack)}
            onUninstall={() => void packs.uninstall(pack.id)}
          />
        ))}
      </div>
      {packs.shown.length === 0 && <p className="py-12 text-center text-text-secondary">No skill packs available.</p>}
    </div>
  );
}
