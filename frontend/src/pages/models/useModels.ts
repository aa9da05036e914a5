import { delay } from '../../lib/bridge';
import { useShellEvent } from '../../lib/useShellEvent';
import { failureText } from '../../services/failureText';
import { services } from '../../services/services';
import { useModelsStore, type ModelStatus } from '../../stores/modelsStore';
import { refreshInstalled } from '../../stores/modelSync';
import { compareVersions } from '../../lib/modelText';

interface ModelProgress {
  modelId: string;
  progress: number;
  status?: ModelStatus;
}

const store = () => useModelsStore.getState();

/** The models state and its operations, following the program's progress events while shown. */
export function useModels() {
  const models = useModelsStore((s) => s.models);
  const installedModels = useModelsStore((s) => s.installedModels);
  const statusMap = useModelsStore((s) => s.statusMap);
  const isLoading = useModelsStore((s) => s.isLoading);
  const error = useModelsStore((s) => s.error);
  useShellEvent<ModelProgress>(services().inShell, 'model-progress', ({ payload }) => applyProgress(payload));
  const getStatus = (id: string): ModelStatus => statusMap[id]?.status ?? 'not_installed';
  const getProgress = (id: string): number => statusMap[id]?.progress ?? 0;
  return {
    models,
    installedModels,
    isLoading,
    error,
    fetchModels,
    installModel,
    uninstallModel,
    updateModel,
    getStatus,
    getProgress,
  };
}

/**
 * The models whose install or update is under way. Their command's reply has the last word:
 * a progress event that arrives after it (events and replies travel apart) changes nothing.
 */
const underWay = new Set<string>();

/** Progress first, then the status, so {installing, 37} keeps 37. */
export function applyProgress(payload: ModelProgress) {
  if (!payload || typeof payload.modelId !== 'string' || !underWay.has(payload.modelId)) return;
  store().setModelProgress(payload.modelId, payload.progress);
  if (payload.status) store().setModelStatus(payload.modelId, payload.status);
}

export async function fetchModels() {
  store().setError(null);
  store().setLoading(true);
  try {
    const source = services().models;
    const [models, installed] = await Promise.all([source.listModels(), source.listInstalledModels()]);
    store().setModels(models);
    store().setInstalledModels(installed);
    for (const model of models) {
      const record = installed.find((m) => m.id === model.id);
      const status: ModelStatus = !record
        ? 'not_installed'
        : compareVersions(model.version, record.version)
          ? 'update_available'
          : 'installed';
      store().setModelStatus(model.id, status);
    }
    // An installed model that the catalogue does not list is still managed here.
    for (const record of installed) {
      if (!models.some((m) => m.id === record.id)) store().setModelStatus(record.id, 'installed');
    }
  } catch (rejection) {
    store().setError(failureText(rejection, 'Failed to load models.'));
  } finally {
    store().setLoading(false);
  }
}

/** Outside the shell nothing reports progress, so the bar is moved by hand. */
async function simulateProgress(modelId: string) {
  if (services().inShell) return;
  for (let progress = 10; progress <= 90; progress += 10) {
    await delay(200);
    store().setModelProgress(modelId, progress);
  }
}

async function runChange(
  modelId: string,
  running: ModelStatus,
  change: (id: string) => Promise<void>,
  failed: ModelStatus,
  text: string,
) {
  store().setModelStatus(modelId, running);
  store().setModelProgress(modelId, 0);
  underWay.add(modelId);
  const failure = await change(modelId).then(
    () => null,
    (rejection: unknown) => ({ rejection }),
  );
  underWay.delete(modelId);
  if (failure) {
    store().setModelStatus(modelId, failed);
    store().setError(failureText(failure.rejection, text));
  } else {
    await simulateProgress(modelId);
    store().setModelStatus(modelId, 'installed');
    store().setModelProgress(modelId, 100);
  }
  if (services().inShell) await refreshInstalled();
}

export function installModel(modelId: string) {
  return runChange(modelId, 'installing', (id) => services().models.installModel(id), 'not_installed', 'Installation failed.');
}

export function updateModel(modelId: string) {
  return runChange(modelId, 'updating', (id) => services().models.updateModel(id), 'update_available', 'Update failed.');
}

export async function uninstallModel(modelId: string) {
  try {
    await services().models.uninstallModel(modelId);
    // The installed record goes with the status, so no page shows an installation that is gone.
    store().setModelStatus(modelId, 'not_installed');
    store().setInstalledModels(store().installedModels.filter((m) => m.id !== modelId));
  } catch (rejection) {
    store().setError(failureText(rejection, 'Uninstall failed.'));
  }
  if (services().inShell) await refreshInstalled();
}
