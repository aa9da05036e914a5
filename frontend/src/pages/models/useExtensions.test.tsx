import { render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SAMPLE_EXTENSIONS } from '../../services/extensionService';
import { useExtensionsStore } from '../../stores/extensionsStore';
import { useModelsStore } from '../../stores/modelsStore';
import { installedModel, resetModelsStore } from '../../test/modelFixtures';
import { ExtensionCard } from './ExtensionCard';
import { fetchExtensions, installExtension, isCompatible } from './useExtensions';

const ext = (id: string, modelId: string, requiredModelVersion: string) => ({
  ...SAMPLE_EXTENSIONS[0],
  id,
  modelId,
  requiredModelVersion,
});

beforeEach(() => {
  resetModelsStore();
  useExtensionsStore.setState({ extensions: [], statuses: {} });
});
afterEach(() => vi.useRealTimers());

describe('isCompatible', () => {
  it.each([
    ['3.0.0', true],
    ['3.1.0', true],
    ['3.2', false],
  ])('an extension requiring %s against model 3.1.0: %s', (required, compatible) => {
    useModelsStore.getState().setInstalledModels([installedModel('m', '3.1.0')]);
    useExtensionsStore.getState().setExtensions([ext('e', 'm', required)]);
    expect(isCompatible('e')).toBe(compatible);
  });

  it('is false for an unknown extension and for a model that is not installed', () => {
    useExtensionsStore.getState().setExtensions([ext('e', 'absent', '0.1')]);
    expect(isCompatible('e')).toBe(false);
    expect(isCompatible('nothing')).toBe(false);
  });
});

describe('the sample extension service', () => {
  it('lists five extensions and installs after 100 ms plus four steps of 150 ms', async () => {
    vi.useFakeTimers();
    const listed = fetchExtensions();
    await vi.advanceTimersByTimeAsync(250);
    await listed;
    expect(useExtensionsStore.getState().extensions.map((e) => e.id)).toEqual([
      'llama-3-code-assist',
      'llama-3-summarizer',
      'mistral-translator',
      'mistral-reasoning',
      'codellama-test-gen',
    ]);
    const done = installExtension('mistral-translator');
    expect(useExtensionsStore.getState().statuses['mistral-translator']).toBe('installing');
    await vi.advanceTimersByTimeAsync(100 + 150 * 3);
    expect(useExtensionsStore.getState().statuses['mistral-translator']).toBe('installing');
    await vi.advanceTimersByTimeAsync(150);
    await done;
    expect(useExtensionsStore.getState().statuses['mistral-translator']).toBe('installed');
  });
});

describe('ExtensionCard', () => {
  const props = { status: 'not_installed' as const, onInstall: vi.fn(), onUninstall: vi.fn() };

  it('explains an incompatibility and disables Install', () => {
    render(<ExtensionCard extension={SAMPLE_EXTENSIONS[1]} compatible={false} installedVersion="3.0.0" {...props} />);
    expect(screen.getByText('v2.0.0 · 200 MB · Requires model v3.1.0+')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Install' })).toBeDisabled();
    expect(screen.getByText('Incompatible:').parentElement).toHaveTextContent(
      'Incompatible: This extension requires model version 3.1.0 or higher. Your installed version is 3.0.0.',
    );
  });

  it('leaves out the installed version when the model is not installed', () => {
    render(<ExtensionCard extension={SAMPLE_EXTENSIONS[1]} compatible={false} {...props} />);
    expect(screen.getByText('Incompatible:').parentElement!.textContent).toBe(
      'Incompatible: This extension requires model version 3.1.0 or higher.',
    );
  });
});
