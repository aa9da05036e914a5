import { delay } from '../lib/bridge';
import { call } from './commands';


/** An extension offered for one model. */
export interface ModelExtension {
  id: string;
  modelId: string;
  name: string;
  description: string;
  capabilities: string[];
  size: number;
  requiredModelVersion: string;
  version: string;
}

export interface ExtensionService {
  listExtensions(): Promise<ModelExtension[]>;
  installExtension(extensionId: string): Promise<void>;
  uninstallExtension(extensionId: string): Promise<void>;
}

export const shellExtensionService: ExtensionService = {
  listExtensions: () => call('list_extensions'),
  installExtension: async (extensionId) => {
    await call('install_extension', { extensionId });
  },
  uninstallExtension: async (extensionId) => {
    await call('uninstall_extension', { extensionId });
  },
};

function sample(
  id: string,
  modelId: string,
  name: string,
  version: string,
  requiredModelVersion: string,
  size: number,
  capabilities: string[],
  description: string,
): ModelExtension {
  return { id, modelId, name, description, capabilities, size, requiredModelVersion, version };
}

export const SAMPLE_EXTENSIONS: ModelExtension[] = [
  sample('llama-3-code-assist', 'llama-3-8b', 'Code Assist', '1.2.0', '3.0.0', 450_000_000,
    ['code-completion', 'refactoring', 'documentation-generation'],
    'Adds completion, refactoring and documentation help for source code.'),
  sample('llama-3-summarizer', 'llama-3-8b', 'Summarizer Pro', '2.0.0', '3.1.0', 200_000_000,
    ['summarization', 'key-point-extraction'],
    'Condenses long documents into short summaries and their key points.'),
  sample('mistral-translator', 'mistral-7b', 'Multi-Language Translator', '1.0.0', '0.2.0', 600_000_000,
    ['translation', 'language-detection'],
    'Detects the language of a text and translates it into many others.'),
  sample('mistral-reasoning', 'mistral-7b', 'Advanced Reasoning', '1.1.0', '0.4.0', 350_000_000,
    ['reasoning', 'logic', 'math'],
    'Improves step-by-step reasoning on logic and math problems.'),
  sample('codellama-test-gen', 'codellama-13b', 'Test Generator', '1.0.0', '1.5.0', 300_000_000,
    ['test-generation', 'coverage-analysis'],
    'Writes unit tests for existing code and points out untested paths.'),
];

export const sampleExtensionService: ExtensionService = {
  listExtensions: async () => {
    await delay(250);
    return SAMPLE_EXTENSIONS.map((e) => ({ ...e }));
  },
  installExtension: () => delay(100),
  uninstallExtension: () => delay(300),
};
