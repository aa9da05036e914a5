import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useUpdater } from './useUpdater';

afterEach(() => vi.useRealTimers());

describe('outside the shell', () => {
  it('finds the sample update and moves the download bar in steps of ten', async () => {
    vi.useFakeTimers();
    const { result, unmount } = renderHook(() => useUpdater());
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(result.current.state).toBe('available');
    expect(result.current.updateInfo?.latestVersion).toBe('0.2.0');

    act(() => void result.current.downloadAndInstall());
    await act(() => vi.advanceTimersByTimeAsync(100 + 200 * 4));
    expect(result.current).toMatchObject({ state: 'downloading', downloadProgress: 40 });
    await act(() => vi.advanceTimersByTimeAsync(200 * 5 + 300));
    expect(result.current).toMatchObject({ state: 'ready', downloadProgress: 100 });
    unmount();
  });
});
