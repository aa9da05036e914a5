import { delay } from '../lib/bridge';
import { call } from './commands';


export interface HardwareRequirements {
  minRamGb: number;
  minDiskGb: number;
  minCpuCores: number;
  gpuRequired: boolean;
  minVramGb: number | null;
}

/** One entry of the model catalogue. */
export interface RegistryModel {
  id: string;
  name: string;
  version: string;
  size: number;
  description: string;
  capabilities: string[];
  hardwareRequirements: HardwareRequirements;
  releaseDate: string;
}

/** A model recorded as installed on this machine. */
export interface InstalledModel extends RegistryModel {
  installDate: string;
  lastUsedDate: string | null;
  storageUsed: number;
  installedExtensions: string[];
}

export interface ModelService {
  listModels(): Promise<RegistryModel[]>;
  listInstalledModels(): Promise<InstalledModel[]>;
  installModel(modelId: string): Promise<void>;
  uninstallModel(modelId: string): Promise<void>;
  updateModel(modelId: string): Promise<void>;
}

export const shellModelService: ModelService = {
  listModels: () => call('list_models'),
  listInstalledModels: () => call('list_installed_models'),
  installModel: async (modelId) => {
    await call('install_model', { modelId });
  },
  uninstallModel: async (modelId) => {
    await call('uninstall_model', { modelId });
  },
  updateModel: async (modelId) => {
    await call('update_model', { modelId });
  },
};

function requirements(minRamGb: number, minDiskGb: number, minCpuCores: number, minVramGb: number | null) {
  return { minRamGb, minDiskGb, minCpuCores, gpuRequired: minVramGb !== null, minVramGb };
}

export const SAMPLE_MODELS: RegistryModel[] = [
  {
    id: 'llama-3-8b',
    name: 'Llama 3 8B',
    version: '3.1.0',
    size: 4_500_000_000,
    description: 'A capable general-purpose model for conversation, writing and everyday coding help.',
    capabilities: ['text-generation', 'summarization', 'code-completion'],
    hardwareRequirements: requirements(8, 5, 4, null),
    releaseDate: '2024-04-18T00:00:00Z',
  },
  {
    id: 'mistral-7b',
    name: 'Mistral 7B',
    version: '0.3.0',
    size: 3_800_000_000,
    description: 'A fast instruction-following model with strong reasoning for its size.',
    capabilities: ['text-generation', 'instruction-following', 'reasoning'],
    hardwareRequirements: requirements(8, 4, 4, null),
    releaseDate: '2024-05-22T00:00:00Z',
  },
  {
    id: 'codellama-13b',
    name: 'Code Llama 13B',
    version: '2.0.0',
    size: 7_200_000_000,
    description: 'A larger model trained for writing, completing and explaining source code.',
    capabilities: ['code-generation', 'code-completion', 'code-explanation'],
    hardwareRequirements: requirements(16, 8, 6, 8),
    releaseDate: '2024-01-15T00:00:00Z',
  },
  {
    id: 'phi-3-mini',
    name: 'Phi-3 Mini',
    version: '1.0.0',
    size: 2_200_000_000,
    description: 'A small model that runs well on modest hardware and handles reasoning and math.',
    capabilities: ['text-generation', 'reasoning', 'math'],
    hardwareRequirements: requirements(4, 3, 2, null),
    releaseDate: '2024-06-01T00:00:00Z',
  },
];

function sampleInstalled(
  model: RegistryModel,
  version: string,
  installDate: string,
  lastUsedDate: string,
  storageUsed: number,
): InstalledModel {
  return { ...model, version, installDate, lastUsedDate, storageUsed, installedExtensions: [] };
}

export const SAMPLE_INSTALLED: InstalledModel[] = [
  sampleInstalled(SAMPLE_MODELS[0], '3.1.0', '2024-10-01T10:00:00Z', '2024-11-15T14:30:00Z', 4_600_000_000),
  sampleInstalled(SAMPLE_MODELS[1], '0.2.0', '2024-09-15T08:00:00Z', '2024-11-10T09:00:00Z', 3_900_000_000),
];

export const sampleModelService: ModelService = {
  listModels: async () => {
    await delay(300);
    return SAMPLE_MODELS.map((m) => ({ ...m }));
  },
  listInstalledModels: async () => {
    await delay(200);
    return SAMPLE_INSTALLED.map((m) => ({ ...m }));
  },
  installModel: () => delay(100),
  uninstallModel: () => delay(500),
  updateModel: () => delay(100),
};
