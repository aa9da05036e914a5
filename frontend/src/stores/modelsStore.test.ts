// @vitest-environment node
import { beforeEach, describe, expect, it } from 'vitest';
import { useModelsStore } from './modelsStore';

const s = useModelsStore.getState;

describe('useModelsStore', () => {
  beforeEach(() => useModelsStore.setState({ statusMap: {}, isLoading: false, error: null }));

  it('keeps the progress for installing and updating, resets it for every other status', () => {
    s().setModelStatus('m', 'installing');
    expect(s().statusMap.m).toEqual({ modelId: 'm', status: 'installing', progress: 0 });
    s().setModelProgress('m', 37);
    s().setModelStatus('m', 'updating');
    expect(s().statusMap.m.progress).toBe(37);
    s().setModelStatus('m', 'installed');
    expect(s().statusMap.m.progress).toBe(0);
  });

  it('ignores progress for a model without an entry and reads it as not installed', () => {
    s().setModelProgress('ghost', 50);
    expect(s().statusMap).toEqual({});
    expect(s().getModelStatus('ghost')).toBe('not_installed');
    expect(s().getModelStatus('constructor')).toBe('not_installed');
  });

  it('setError lowers the loading flag', () => {
    s().setLoading(true);
    s().setError('x');
    expect(s()).toMatchObject({ isLoading: false, error: 'x' });
  });
});
