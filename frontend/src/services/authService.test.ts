import { describe, expect, it, vi } from 'vitest';
import { SESSION, installFakeIpc } from '../test/fakeIpc';
import { sampleAuthService, shellAuthService } from './authService';
import { servicesForWindow } from './services';

const reject = (value: unknown) => () => {
  throw value;
};

describe('shell authService.signIn', () => {
  it('passes the credentials unchanged and maps the reply', async () => {
    const { ipc } = installFakeIpc({ sign_in: () => ({ session: SESSION, phoneVerified: false }) });
    const result = await shellAuthService.signIn({ email: ' Ada@Example.com ', password: ' pw ' });
    expect(ipc.invoke).toHaveBeenCalledWith('sign_in', { email: ' Ada@Example.com ', password: ' pw ' });
    expect(result).toEqual({ success: true, session: SESSION, phoneVerified: false });
  });

  it.each([
    ['a script error', new Error('boom'), 'boom'],
    ['a text', 'invalid args `email`', 'invalid args `email`'],
    ['an error object', { code: 'AUTH_ERROR', message: 'Auth error: Invalid email or password' }, 'Auth error: Invalid email or password'],
    ['an object without a message', { code: 'X' }, 'Sign in failed. Please try again.'],
    ['an object whose message is not a text', { message: 42 }, 'Sign in failed. Please try again.'],
    ['null', null, 'Sign in failed. Please try again.'],
  ])('a rejection with %s gives its text', async (_name, rejection, text) => {
    installFakeIpc({ sign_in: reject(rejection) });
    await expect(shellAuthService.signIn({ email: 'a@b.c', password: 'p' })).resolves.toEqual({
      success: false,
      error: text,
    });
  });
});

describe('shell authService.signOut and refreshSession', () => {
  it('reports a failed sign-out instead of rejecting', async () => {
    installFakeIpc({ sign_out: reject({ code: 'DATABASE_ERROR', message: 'Database error: disk I/O error' }) });
    await expect(shellAuthService.signOut()).resolves.toEqual({
      success: false,
      error: 'Database error: disk I/O error',
    });
    installFakeIpc({ sign_out: () => null });
    await expect(shellAuthService.signOut()).resolves.toEqual({ success: true });
  });

  it('refreshes with the refresh token and maps rejections', async () => {
    const { ipc } = installFakeIpc({ refresh_session: () => SESSION });
    await expect(shellAuthService.refreshSession('r-1')).resolves.toEqual({ success: true, session: SESSION });
    expect(ipc.invoke).toHaveBeenCalledWith('refresh_session', { refreshToken: 'r-1' });

    installFakeIpc({ refresh_session: reject('plain text') });
    await expect(shellAuthService.refreshSession('r')).resolves.toEqual({
      success: false,
      error: 'Session refresh failed.',
    });
    installFakeIpc({ refresh_session: reject({ message: 404 }) });
    await expect(shellAuthService.refreshSession('r')).resolves.toEqual({ success: false, error: '404' });
  });
});

describe('sample authService', () => {
  it('answers a sign-in after 500 ms, refusing empty fields', async () => {
    vi.useFakeTimers({ now: new Date('2030-01-01T00:00:00Z') });
    try {
      const pending = sampleAuthService.signIn({ email: 'ada@example.com', password: '' });
      let settled = false;
      void pending.then(() => (settled = true));
      await vi.advanceTimersByTimeAsync(499);
      expect(settled).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      await expect(pending).resolves.toEqual({ success: false, error: 'Email and password are required.' });

      const ok = sampleAuthService.signIn({ email: 'ada@example.com', password: 'pw' });
      await vi.advanceTimersByTimeAsync(500);
      const result = await ok;
      expect(result.success).toBe(true);
      expect(result.phoneVerified).toBeUndefined();
      expect(result.session).toMatchObject({ userId: 'ada@example.com', email: 'ada@example.com' });
      expect(result.session!.expiresAt).toBe('2030-01-01T01:00:01.000Z');
    } finally {
      vi.useRealTimers();
    }
  });

  it('selects the sample implementation outside the shell and the shell one inside', () => {
    expect(servicesForWindow().auth).toBe(sampleAuthService);
    installFakeIpc();
    expect(servicesForWindow().auth).toBe(shellAuthService);
  });
});
