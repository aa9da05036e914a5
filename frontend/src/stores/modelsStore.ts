import { create } from 'zustand';
import type { InstalledModel, RegistryModel } from '../services/modelService';
import type { RuntimeStatus } from '../services/runtimeService';

export type ModelStatus = 'not_installed' | 'installing' | 'installed' | 'update_available' | 'updating';

export interface ModelStatusEntry {
  modelId: string;
  status: ModelStatus;
  progress: number;
}

export interface ModelsState {
  models: RegistryModel[];
  installedModels: InstalledModel[];
  statusMap: Record<string, ModelStatusEntry>;
  isLoading: boolean;
  error: string | null;
  /** The runtime's state as last read from the program; none until then. */
  runtime: RuntimeStatus | null;
  setModels(models: RegistryModel[]): void;
  setInstalledModels(models: InstalledModel[]): void;
  /** Installing and updating keep the progress; every other status resets it to 0. */
  setModelStatus(modelId: string, status: ModelStatus): void;
  /** Changes only a model that already has an entry. */
  setModelProgress(modelId: string, progress: number): void;
  getModelStatus(modelId: string): ModelStatus;
  setLoading(isLoading: boolean): void;
  setError(error: string | null): void;
  setRuntime(runtime: RuntimeStatus | null): void;
}

const own = (map: object, key: string) => Object.prototype.hasOwnProperty.call(map, key);

/** The catalogue, the installed models, each model's status and the runtime's, for the whole run. */
export const useModelsStore = create<ModelsState>()((set, get) => ({
  models: [],
  installedModels: [],
  statusMap: {},
  isLoading: false,
  error: null,
  runtime: null,
  setModels: (models) => set({ models }),
  setInstalledModels: (installedModels) => set({ installedModels }),
  setModelStatus: (modelId, status) =>
    set(({ statusMap }) => {
      const keeps = status === 'installing' || status === 'updating';
      const progress = keeps && own(statusMap, modelId) ? statusMap[modelId].progress : 0;
      return { statusMap: { ...statusMap, [modelId]: { modelId, status, progress } } };
    }),
  setModelProgress: (modelId, progress) =>
    set(({ statusMap }) => {
      if (!own(statusMap, modelId)) return {};
      return { statusMap: { ...statusMap, [modelId]: { ...statusMap[modelId], progress } } };
    }),
  getModelStatus: (modelId) => {
    const { statusMap } = get();
    return own(statusMap, modelId) ? statusMap[modelId].status : 'not_installed';
  },
  setLoading: (isLoading) => set({ isLoading }),
  setError: (error) => set({ error, isLoading: false }),
  setRuntime: (runtime) => set({ runtime }),
}));
