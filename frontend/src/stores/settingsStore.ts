import { create } from 'zustand';
import { defaultSettings, type AppSettings } from '../services/settingsService';

export interface SettingsState {
  settings: AppSettings;
  isLoading: boolean;
  error: string | null;
  setSetting<K extends keyof AppSettings>(key: K, value: AppSettings[K]): void;
  setSettings(settings: AppSettings): void;
  resetToDefaults(): void;
  setLoading(isLoading: boolean): void;
  setError(error: string | null): void;
}

/** The user's settings for the whole run; the defaults until the Settings page has read the stored ones. */
export const useSettingsStore = create<SettingsState>()((set) => ({
  settings: defaultSettings(),
  isLoading: false,
  error: null,
  setSetting: (key, value) => set(({ settings }) => ({ settings: { ...settings, [key]: value } })),
  setSettings: (settings) => set({ settings }),
  resetToDefaults: () => set({ settings: defaultSettings() }),
  setLoading: (isLoading) => set({ isLoading }),
  setError: (error) => set({ error, isLoading: false }),
}));
