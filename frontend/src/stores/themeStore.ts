import { create, type StoreApi, type UseBoundStore } from 'zustand';

export type ThemeMode = 'light' | 'dark' | 'system';
export type Theme = 'light' | 'dark';

export const THEME_KEY = 'tavrel-theme';
const DARK_QUERY = '(prefers-color-scheme: dark)';

export interface ThemeState {
  mode: ThemeMode;
  theme: Theme;
  isDark: boolean;
  setMode(mode: ThemeMode): void;
  toggleTheme(): void;
}

function prefersDark(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia(DARK_QUERY).matches;
}

export function resolveTheme(mode: ThemeMode): Theme {
  if (mode === 'system') return prefersDark() ? 'dark' : 'light';
  return mode;
}

function applyTheme(theme: Theme): void {
  document.documentElement.classList.toggle('dark', theme === 'dark');
}

function storedMode(): ThemeMode {
  let value: string | null = null;
  try {
    value = window.localStorage.getItem(THEME_KEY);
  } catch {
    value = null;
  }
  return value === 'light' || value === 'dark' || value === 'system' ? value : 'system';
}

/**
 * Builds the theme store: reads the stored mode, applies it at once and
 * follows the platform's colour-scheme preference for the page's life.
 */
export function createThemeStore(): UseBoundStore<StoreApi<ThemeState>> {
  const mode = storedMode();
  const theme = resolveTheme(mode);
  applyTheme(theme);

  const store = create<ThemeState>()((set, get) => ({
    mode,
    theme,
    isDark: theme === 'dark',
    setMode(next) {
      const resolved = resolveTheme(next);
      applyTheme(resolved);
      try {
        window.localStorage.setItem(THEME_KEY, next);
      } catch {
        // Storage may be unavailable; the choice still holds for this page.
      }
      set({ mode: next, theme: resolved, isDark: resolved === 'dark' });
    },
    toggleTheme() {
      const current = get().mode;
      const shown = current === 'system' ? resolveTheme('system') : current;
      get().setMode(shown === 'dark' ? 'light' : 'dark');
    },
  }));

  if (typeof window.matchMedia === 'function') {
    window.matchMedia(DARK_QUERY).addEventListener('change', () => {
      if (store.getState().mode !== 'system') return;
      const resolved = resolveTheme('system');
      applyTheme(resolved);
      store.setState({ theme: resolved, isDark: resolved === 'dark' });
    });
  }
  return store;
}

export const useThemeStore = createThemeStore();
