import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { SESSION } from '../test/fakeIpc';
import { useAuthStore, userInitial, userLabel } from './authStore';
import { createThemeStore, THEME_KEY } from './themeStore';

describe('useAuthStore', () => {
  beforeEach(() => useAuthStore.getState().clearSession());

  it('setError lowers the loading flag; setSession and clearSession clear the error only', () => {
    const s = useAuthStore.getState;
    s().setLoading(true);
    s().setError('bad');
    expect(s()).toMatchObject({ error: 'bad', isLoading: false });
    s().setLoading(true);
    s().setSession(SESSION);
    expect(s()).toMatchObject({ session: SESSION, isAuthenticated: true, error: null, isLoading: true });
    s().setError('again');
    s().setLoading(true);
    s().clearSession();
    expect(s()).toMatchObject({ session: null, isAuthenticated: false, error: null, isLoading: true });
  });

  it.each([
    [{ displayName: 'Ada', email: 'x@y' }, 'Ada', 'A'],
    [{ displayName: '', email: 'grace@example.com' }, 'grace', 'G'],
    [{ displayName: null, email: '@example.com' }, 'User', '@'],
    [{ displayName: '', email: '' }, 'User', 'U'],
    [{ displayName: 'émile', email: '' }, 'émile', 'É'],
  ])('label and initial of %j', (fields, label, initial) => {
    const session = { ...SESSION, ...fields };
    expect(userLabel(session)).toBe(label);
    expect(userInitial(session)).toBe(initial);
  });
});

describe('theme store', () => {
  let prefersDark = false;
  let listeners: Array<() => void> = [];

  beforeEach(() => {
    prefersDark = false;
    listeners = [];
    localStorage.clear();
    document.documentElement.classList.remove('dark');
    window.matchMedia = vi.fn(() => ({
      get matches() {
        return prefersDark;
      },
      addEventListener: (_: string, fn: () => void) => listeners.push(fn),
    })) as unknown as typeof window.matchMedia;
  });

  const flipPlatform = (dark: boolean) => {
    prefersDark = dark;
    listeners.forEach((fn) => fn());
  };
  const isDarkClass = () => document.documentElement.classList.contains('dark');

  it.each([
    [null, 'system'],
    ['dark', 'dark'],
    ['light', 'light'],
    ['system', 'system'],
    ['Dark', 'system'],
    ['drak', 'system'],
  ])('stored %s gives mode %s without rewriting it', (stored, mode) => {
    if (stored !== null) localStorage.setItem(THEME_KEY, stored);
    const store = createThemeStore();
    expect(store.getState().mode).toBe(mode);
    expect(localStorage.getItem(THEME_KEY)).toBe(stored);
  });

  it('applies the stored mode at creation and follows the platform only in system mode', () => {
    localStorage.setItem(THEME_KEY, 'dark');
    const store = createThemeStore();
    expect(isDarkClass()).toBe(true);
    act(() => store.getState().setMode('system'));
    expect(store.getState()).toMatchObject({ theme: 'light', isDark: false });
    flipPlatform(true);
    expect(isDarkClass()).toBe(true);
    expect(store.getState()).toMatchObject({ mode: 'system', theme: 'dark', isDark: true });

    act(() => store.getState().setMode('light'));
    expect(localStorage.getItem(THEME_KEY)).toBe('light');
    flipPlatform(false);
    flipPlatform(true);
    expect(isDarkClass()).toBe(false);
    expect(store.getState().theme).toBe('light');
  });

  it('toggles to the opposite of what is shown', () => {
    const store = createThemeStore();
    const { result } = renderHook(() => store((s) => s.mode));
    flipPlatform(true);
    act(() => store.getState().toggleTheme());
    expect(result.current).toBe('light');
    act(() => store.getState().toggleTheme());
    expect(result.current).toBe('dark');
  });
});
