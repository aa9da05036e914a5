import { useEffect, useState } from 'react';
import { useAlive } from '../../hooks/useAlive';
import { services } from '../../services/services';
import { useModelsStore } from '../../stores/modelsStore';
import { switchAndFollow, useFollowRuntime } from '../../stores/modelSync';
import { ModelCard, type RuntimeMark } from './ModelCard';
import { ErrorAlert, PageSpinner } from '../../components/page/pageParts';
import { fetchModels, useModels } from './useModels';
import { listedModels } from './listedModels';

/** A failed activation of one model, with what the program said. */
interface Failure {
  modelId: string;
  text: string;
}

/**
 * Activation through `switch_model`, and what the runtime does with each model: a model is
 * in use only while the runtime serves it, and a failure is kept beside its model's card.
 */
function useActivation() {
  const runtime = useModelsStore((s) => s.runtime);
  const [switchingId, setSwitchingId] = useState<string | null>(null);
  const [failure, setFailure] = useState<Failure | null>(null);
  const alive = useAlive();
  useFollowRuntime();

  const activate = async (modelId: string) => {
    if (!services().inShell) return;
    setSwitchingId(modelId);
    setFailure(null);
    const text = await switchAndFollow(modelId);
    if (!alive()) return;
    if (text !== null) setFailure({ modelId, text });
    setSwitchingId((id) => (id === modelId ? null : id));
  };

  const markOf = (modelId: string): RuntimeMark => {
    if (switchingId === modelId) return { kind: 'switching' };
    const runs = runtime?.activeModelId === modelId ? runtime.status : 'stopped';
    if (runs === 'running') return { kind: 'serving' };
    if (failure?.modelId === modelId) return { kind: 'failed', text: failure.text };
    if (runs === 'starting') return { kind: 'switching' };
    if (runs === 'error') return { kind: 'failed', text: runtime?.error ?? 'The runtime stopped.' };
    return { kind: 'none' };
  };
  return { activate, markOf };
}

export function ModelsPage() {
  const m = useModels();
  const { activate, markOf } = useActivation();

  useEffect(() => {
    void fetchModels();
  }, []);

  if (m.isLoading && m.models.length === 0) {
    return <PageSpinner label="Loading models" />;
  }

  const listed = listedModels(m.models, m.installedModels);
  return (
    <div className="p-6 w-full space-y-6">
      <p className="text-text-secondary">Browse, install, and manage your AI models.</p>
      {m.error && <ErrorAlert>{m.error}</ErrorAlert>}
      <div className="grid grid-cols-1 sm:grid-cols-2 lg:grid-cols-3 gap-4">
        {listed.map(({ model, inCatalogue }) => (
          <ModelCard
            key={model.id}
            model={model}
            inCatalogue={inCatalogue}
            status={m.getStatus(model.id)}
            progress={m.getProgress(model.id)}
            runtime={markOf(model.id)}
            onInstall={() => void m.installModel(model.id)}
            onUninstall={() => void m.uninstallModel(model.id)}
            onUpdate={() => void m.updateModel(model.id)}
            onSetActive={() => void activate(model.id)}
          />
        ))}
      </div>
      {listed.length === 0 && !m.isLoading && (
        <p className="text-center text-text-secondary py-12">
          No models available. Check your connection and try again.
        </p>
      )}
    </div>
  );
}
