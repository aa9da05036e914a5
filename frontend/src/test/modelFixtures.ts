import type { InstalledModel, RegistryModel } from '../services/modelService';
import { useModelsStore } from '../stores/modelsStore';

export function registryModel(id: string, version = '1.0.0', extra: Partial<RegistryModel> = {}): RegistryModel {
  return {
    id,
    name: `Model ${id}`,
    version,
    size: 4_000_000_000,
    description: `About ${id}.`,
    capabilities: ['text-generation'],
    hardwareRequirements: { minRamGb: 8, minDiskGb: 5, minCpuCores: 4, gpuRequired: false, minVramGb: null },
    releaseDate: '2024-04-18T00:00:00Z',
    ...extra,
  };
}

export function installedModel(id: string, version = '1.0.0', extra: Partial<InstalledModel> = {}): InstalledModel {
  return {
    ...registryModel(id, version),
    installDate: '2024-10-01T10:00:00Z',
    lastUsedDate: null,
    storageUsed: 4_000_000_000,
    installedExtensions: [],
    ...extra,
  };
}

export function resetModelsStore() {
  useModelsStore.setState({ models: [], installedModels: [], statusMap: {}, isLoading: false, error: null, runtime: null });
}
