import { delay } from '../lib/bridge';
import { call } from './commands';
import { errorText } from '../lib/errorText';
import type { SessionInfo } from '../types/session';


export interface Credentials {
  email: string;
  password: string;
}

export interface SignInResult {
  success: boolean;
  session?: SessionInfo;
  phoneVerified?: boolean;
  error?: string;
}

export interface RefreshResult {
  success: boolean;
  session?: SessionInfo;
  error?: string;
}

export interface SignOutResult {
  success: boolean;
  error?: string;
}

/** Its operations never reject: a failure is reported in the result. */
export interface AuthService {
  signIn(credentials: Credentials): Promise<SignInResult>;
  signOut(): Promise<SignOutResult>;
  refreshSession(refreshToken: string): Promise<RefreshResult>;
}

export const shellAuthService: AuthService = {
  async signIn({ email, password }) {
    try {
      const reply = await call('sign_in', { email, password });
      return { success: true, session: reply.session, phoneVerified: reply.phoneVerified };
    } catch (rejection) {
      return { success: false, error: errorText(rejection, 'Sign in failed. Please try again.') };
    }
  },

  // A failed sign-out is reported, so the caller can keep the user signed in
  // while the stored session is still there.
  async signOut() {
    try {
      await call('sign_out');
      return { success: true };
    } catch (rejection) {
      return { success: false, error: errorText(rejection, 'Sign out failed. Please try again.') };
    }
  },

  async refreshSession(refreshToken) {
    try {
      const session = await call('refresh_session', { refreshToken });
      return { success: true, session };
    } catch (rejection) {
      const hasMessage = typeof rejection === 'object' && rejection !== null && 'message' in rejection;
      const error = hasMessage ? String((rejection as { message: unknown }).message) : 'Session refresh failed.';
      return { success: false, error };
    }
  },
};

function sampleSession(userId: string, email: string): SessionInfo {
  const now = Date.now();
  return {
    userId,
    email,
    displayName: null,
    phone: null,
    token: `dev-token-${now}`,
    refreshToken: `dev-refresh-${now}`,
    expiresAt: new Date(now + 3600_000).toISOString(),
  };
}

export const sampleAuthService: AuthService = {
  async signIn({ email, password }) {
    await delay(500);
    if (!email || !password) return { success: false, error: 'Email and password are required.' };
    return { success: true, session: sampleSession(email, email) };
  },

  async signOut() {
    await delay(200);
    return { success: true };
  },

  async refreshSession() {
    return { success: true, session: sampleSession('dev-user', 'dev@tavrel.local') };
  },
};
