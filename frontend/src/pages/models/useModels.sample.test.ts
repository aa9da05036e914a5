// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useModelsStore } from '../../stores/modelsStore';
import { resetModelsStore } from '../../test/modelFixtures';
import { fetchModels, installModel } from './useModels';

const s = useModelsStore.getState;

afterEach(() => vi.useRealTimers());

describe('outside the shell', () => {
  it('loads the sample lists: one installed, one with an update, two not installed', async () => {
    resetModelsStore();
    vi.useFakeTimers();
    const done = fetchModels();
    await vi.advanceTimersByTimeAsync(300);
    await done;
    expect(Object.values(s().statusMap).map((e) => [e.modelId, e.status])).toEqual([
      ['llama-3-8b', 'installed'],
      ['mistral-7b', 'update_available'],
      ['codellama-13b', 'not_installed'],
      ['phi-3-mini', 'not_installed'],
    ]);
  });

  it('simulates the progress of an install in steps of ten', async () => {
    resetModelsStore();
    vi.useFakeTimers();
    const done = installModel('phi-3-mini');
    await vi.advanceTimersByTimeAsync(100 + 200 * 3);
    expect(s().statusMap['phi-3-mini']).toMatchObject({ status: 'installing', progress: 30 });
    await vi.advanceTimersByTimeAsync(200 * 6);
    await done;
    expect(s().statusMap['phi-3-mini']).toMatchObject({ status: 'installed', progress: 100 });
  });
});
