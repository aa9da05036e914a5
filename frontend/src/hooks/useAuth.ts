import type { Credentials, SignInResult, SignOutResult } from '../services/authService';
import { services } from '../services/services';
import { useAuthStore } from '../stores/authStore';

/** Signing in and out through the auth service and the session store. */
export function useAuth() {
  const session = useAuthStore((s) => s.session);
  const isAuthenticated = useAuthStore((s) => s.isAuthenticated);
  const isLoading = useAuthStore((s) => s.isLoading);
  const error = useAuthStore((s) => s.error);
  return { session, isAuthenticated, isLoading, error, signIn, signOut, refreshSession };
}

async function signIn(credentials: Credentials): Promise<SignInResult> {
  const store = useAuthStore.getState();
  store.setError(null);
  store.setLoading(true);
  const result = await services().auth.signIn(credentials);
  if (result.success && result.session) {
    if (result.phoneVerified !== false) store.setSession(result.session);
    store.setLoading(false);
  } else {
    store.setError(result.error ?? 'Sign in failed.');
  }
  return result;
}

/** Ends the session in the interface only once the program has removed it. */
async function signOut(): Promise<SignOutResult> {
  const result = await services().auth.signOut();
  if (result.success) useAuthStore.getState().clearSession();
  return result;
}

async function refreshSession(): Promise<void> {
  const store = useAuthStore.getState();
  const refreshToken = store.session?.refreshToken;
  if (!refreshToken) {
    store.clearSession();
    return;
  }
  const result = await services().auth.refreshSession(refreshToken);
  if (result.success && result.session) useAuthStore.getState().setSession(result.session);
  else useAuthStore.getState().clearSession();
}
