import { act, renderHook, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { useModelsStore } from '../../stores/modelsStore';
import { installFakeIpc } from '../../test/fakeIpc';
import { installedModel, registryModel, resetModelsStore } from '../../test/modelFixtures';
import { fetchModels, installModel, uninstallModel, updateModel, useModels } from './useModels';

const s = useModelsStore.getState;
const appError = { code: 'NETWORK_ERROR', message: 'Network error: boom' };

beforeEach(resetModelsStore);

describe('fetchModels', () => {
  it('derives each catalogue entry status from the installed list', async () => {
    installFakeIpc({
      list_models: () => [registryModel('a', '1.1.0'), registryModel('b', '1.0.0'), registryModel('c')],
      list_installed_models: () => [installedModel('a', '1.0.0'), installedModel('b', '1.0'), installedModel('x')],
    });
    s().setModelStatus('c', 'installing');
    s().setModelProgress('c', 40);
    await fetchModels();
    expect(s().statusMap).toEqual({
      a: { modelId: 'a', status: 'update_available', progress: 0 },
      b: { modelId: 'b', status: 'installed', progress: 0 },
      c: { modelId: 'c', status: 'not_installed', progress: 0 },
      // Installed, though the catalogue does not list it: it can still be managed.
      x: { modelId: 'x', status: 'installed', progress: 0 },
    });
    expect(s().installedModels.map((m) => m.id)).toEqual(['a', 'b', 'x']);
    expect(s().isLoading).toBe(false);
  });

  it('replaces nothing when either list fails and shows the fixed text', async () => {
    s().setModels([registryModel('old')]);
    s().setModelStatus('old', 'installed');
    installFakeIpc({ list_models: () => [registryModel('new')], list_installed_models: () => Promise.reject(appError) });
    await fetchModels();
    expect(s()).toMatchObject({ error: 'Failed to load models.', isLoading: false });
    expect(s().models.map((m) => m.id)).toEqual(['old']);
    expect(s().statusMap.old.status).toBe('installed');
  });
});

describe('install, update and uninstall in the shell', () => {
  it('installs with the model id and ends installed at 100', async () => {
    const fake = installFakeIpc({ install_model: () => null });
    await installModel('a');
    expect(fake.calls('install_model')).toEqual([['install_model', { modelId: 'a' }]]);
    expect(s().statusMap.a).toMatchObject({ status: 'installed', progress: 100 });
  });

  it.each([
    ['install', installModel, 'install_model', 'not_installed', 'Installation failed.'],
    ['update', updateModel, 'update_model', 'update_available', 'Update failed.'],
  ] as const)('a failed %s sets its status back and the fixed text', async (_n, run, cmd, status, text) => {
    installFakeIpc({ [cmd]: () => Promise.reject(appError) });
    s().setModelStatus('a', 'update_available');
    await run('a');
    expect(s().statusMap.a).toMatchObject({ status, progress: 0 });
    expect(s().error).toBe(text);
  });

  it('a failed uninstall keeps the status', async () => {
    installFakeIpc({ uninstall_model: () => Promise.reject({ code: 'MODEL_IS_ACTIVE', message: 'x' }) });
    s().setModelStatus('a', 'installed');
    await uninstallModel('a');
    expect(s().statusMap.a.status).toBe('installed');
    expect(s().error).toBe('Uninstall failed.');
  });
});

describe('model-progress', () => {
  it('moves a model whose install is under way, and nothing once its reply is in', async () => {
    let finish!: (outcome: unknown) => void;
    const fake = installFakeIpc({
      'plugin:event|listen': () => 3,
      'plugin:event|unlisten': () => null,
      install_model: () => new Promise((resolve, reject) => (finish = (o) => (o instanceof Error ? reject(o) : resolve(o)))),
      list_installed_models: () => [],
    });
    const { unmount } = renderHook(() => useModels());
    await waitFor(() => expect(fake.calls('plugin:event|listen')).toHaveLength(1));
    const handler = fake.callbacks.get(fake.calls('plugin:event|listen')[0][1].handler as number)!;
    const emit = (payload: unknown) => act(() => handler({ event: 'model-progress', id: 3, payload }));

    const install = installModel('a');
    emit({ modelId: 'a', progress: 37, status: 'installing' });
    expect(s().statusMap.a).toMatchObject({ status: 'installing', progress: 37 });
    emit({ modelId: 'a', progress: 100, status: 'installed' });
    expect(s().statusMap.a).toMatchObject({ status: 'installed', progress: 0 });
    emit({ modelId: 'b', progress: 10, status: 'installing' });
    expect(s().statusMap.b).toBeUndefined();

    // The reply decides: an event that lands after it (they travel apart) changes nothing.
    await waitFor(() => expect(fake.calls('install_model')).toHaveLength(1));
    await act(async () => {
      finish(new Error('Installation failed.'));
      await install;
    });
    emit({ modelId: 'a', progress: 50, status: 'installing' });
    expect(s().statusMap.a).toMatchObject({ status: 'not_installed', progress: 0 });

    unmount();
    expect(fake.calls('plugin:event|unlisten')).toHaveLength(1);
  });
});
