import { create } from 'zustand';
import type { SessionInfo } from '../types/session';

export interface AuthState {
  session: SessionInfo | null;
  isAuthenticated: boolean;
  isLoading: boolean;
  error: string | null;
  setSession(session: SessionInfo): void;
  clearSession(): void;
  setLoading(loading: boolean): void;
  setError(error: string | null): void;
}

/** The signed-in state, in memory only: a reload starts signed out. */
export const useAuthStore = create<AuthState>()((set) => ({
  session: null,
  isAuthenticated: false,
  isLoading: false,
  error: null,
  setSession: (session) => set({ session, isAuthenticated: true, error: null }),
  clearSession: () => set({ session: null, isAuthenticated: false, error: null }),
  setLoading: (isLoading) => set({ isLoading }),
  setError: (error) => set({ error, isLoading: false }),
}));

/** The label shown for the signed-in user. */
export function userLabel(session: SessionInfo | null): string {
  if (session?.displayName) return session.displayName;
  const local = session?.email ? session.email.split('@')[0] : '';
  return local || 'User';
}

/** The upper-cased initial shown in the avatar. */
export function userInitial(session: SessionInfo | null): string {
  const source = session?.displayName || session?.email || 'U';
  return Array.from(source)[0].toUpperCase();
}
