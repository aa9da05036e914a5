import { useEffect, useState } from 'react';
import { useAlive } from '../../hooks/useAlive';
import { services } from '../../services/services';
import { ModelCard } from './ModelCard';
import { ErrorAlert, PageSpinner } from '../../components/page/pageParts';
import { fetchModels, useModels } from './useModels';

/** The active model's id from the configuration; none outside the shell. */
function useActiveModel() {
  const [activeId, setActiveId] = useState<string | null>(null);
  const [switchingId, setSwitchingId] = useState<string | null>(null);
  const alive = useAlive();
  useEffect(() => {
    if (!services().inShell) return undefined;
    let current = true;
    services()
      .runtime.activeModelId()
      .then((id) => {
        if (current) setActiveId(id);
      })
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, []);
  const activate = async (modelId: string) => {
    if (!services().inShell) return;
    setSwitchingId(modelId);
    try {
      await services().runtime.switchModel(modelId);
      if (alive()) setActiveId(modelId);
    } catch {
      // The mark stays where it was.
    } finally {
      if (alive()) setSwitchingId((id) => (id === modelId ? null : id));
    }
  };
  return { activeId, switchingId, activate };
}

export function ModelsPage() {
  const m = useModels();
  const { activeId, switchingId, activate } = useActiveModel();

  useEffect(() => {
    void fetchModels();
  }, []);

  if (m.isLoading && m.models.length === 0) {
    return <PageSpinner label="Loading models" />;
  }

  return (
    <div className="p-6 w-full space-y-6">
      <p className="text-text-secondary">Browse, install, and manage your AI models.</p>
      {m.error && <ErrorAlert>{m.error}</ErrorAlert>}
      <div className="grid grid-cols-1 sm:grid-cols-2 lg:grid-cols-3 gap-4">
        {m.models.map((model) => (
          <ModelCard
            key={model.id}
            model={model}
            status={m.getStatus(model.id)}
            progress={m.getProgress(model.id)}
            active={model.id === activeId}
            switching={model.id === switchingId}
            onInstall={() => void m.installModel(model.id)}
            onUninstall={() => void m.uninstallModel(model.id)}
            onUpdate={() => void m.updateModel(model.id)}
            onSetActive={() => void activate(model.id)}
          />
        ))}
      </div>
      {m.models.length === 0 && !m.isLoading && (
        <p className="text-center text-text-secondary py-12">
          No models available. Check your connection and try again.
        </p>
      )}
    </div>
  );
}
