import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { AuthService } from '../services/authService';
import { services } from '../services/services';
import { useAuthStore } from '../stores/authStore';
import { SESSION } from '../test/fakeIpc';
import { useAuth } from './useAuth';

describe('useAuth', () => {
  beforeEach(() => {
    useAuthStore.setState({ session: null, isAuthenticated: false, isLoading: false, error: 'old' });
  });

  it('raises the loading flag during an attempt and stores a verified session', async () => {
    let finish!: (v: Awaited<ReturnType<AuthService['signIn']>>) => void;
    vi.spyOn(services().auth, 'signIn').mockReturnValue(new Promise((r) => (finish = r)));
    const { result } = renderHook(() => useAuth());
    let pending!: Promise<unknown>;
    act(() => {
      pending = result.current.signIn({ email: 'a@b.c', password: 'p' });
    });
    expect(result.current).toMatchObject({ isLoading: true, error: null });
    await act(async () => {
      finish({ success: true, session: SESSION, phoneVerified: true });
      await pending;
    });
    expect(result.current).toMatchObject({ isLoading: false, isAuthenticated: true, session: SESSION });
  });

  it.each([
    ['phone not verified', { success: true, session: SESSION, phoneVerified: false }, null],
    ['a failure', { success: false, error: 'Auth error: nope' }, 'Auth error: nope'],
    ['a success without a session', { success: true }, 'Sign in failed.'],
    ['a failure without a text', { success: false }, 'Sign in failed.'],
  ])('%s stores no session', async (_name, reply, error) => {
    vi.spyOn(services().auth, 'signIn').mockResolvedValue(reply);
    const { result } = renderHook(() => useAuth());
    await act(async () => {
      await expect(result.current.signIn({ email: 'a', password: 'b' })).resolves.toEqual(reply);
    });
    expect(result.current).toMatchObject({ isAuthenticated: false, isLoading: false, error });
  });

  it('clears the session only after the program removed it', async () => {
    useAuthStore.getState().setSession(SESSION);
    const signOut = vi.spyOn(services().auth, 'signOut').mockResolvedValue({ success: false, error: 'Database error: x' });
    const { result } = renderHook(() => useAuth());
    await act(async () => {
      await expect(result.current.signOut()).resolves.toEqual({ success: false, error: 'Database error: x' });
    });
    expect(result.current.isAuthenticated).toBe(true);
    signOut.mockResolvedValue({ success: true });
    await act(() => result.current.signOut());
    expect(result.current.isAuthenticated).toBe(false);
  });

  it('refreshes with the stored refresh token and ends the session on failure', async () => {
    const refresh = vi.spyOn(services().auth, 'refreshSession');
    const { result } = renderHook(() => useAuth());

    await act(() => result.current.refreshSession());
    expect(refresh).not.toHaveBeenCalled();

    useAuthStore.getState().setSession(SESSION);
    refresh.mockResolvedValue({ success: true, session: { ...SESSION, token: 't2' } });
    await act(() => result.current.refreshSession());
    expect(refresh).toHaveBeenCalledWith('r');
    expect(result.current.session?.token).toBe('t2');

    refresh.mockResolvedValue({ success: false, error: 'Token expired or revoked' });
    await act(() => result.current.refreshSession());
    expect(result.current.isAuthenticated).toBe(false);
  });
});
