import { failureText } from '../../services/failureText';
import { services } from '../../services/services';
import type { AppSettings } from '../../services/settingsService';
import { useSettingsStore } from '../../stores/settingsStore';

const store = () => useSettingsStore.getState();

export function useSettings() {
  const settings = useSettingsStore((s) => s.settings);
  const isLoading = useSettingsStore((s) => s.isLoading);
  const error = useSettingsStore((s) => s.error);
  return { settings, isLoading, error, loadSettings, updateSetting, resetSettings };
}

export async function loadSettings() {
  store().setLoading(true);
  try {
    const stored = await services().settings.readSettings();
    if (stored) store().setSettings(stored);
  } catch (rejection) {
    store().setError(failureText(rejection, 'Failed to load settings.'));
  } finally {
    store().setLoading(false);
  }
}

/** Shows the new value at once and writes the whole record; a failed write keeps the value shown. */
export async function updateSetting<K extends keyof AppSettings>(key: K, value: AppSettings[K]) {
  store().setSetting(key, value);
  try {
    await services().settings.writeSettings(store().settings);
  } catch (rejection) {
    store().setError(failureText(rejection, 'Failed to save setting.'));
  }
}

export async function resetSettings() {
  store().resetToDefaults();
  try {
    await services().settings.writeSettings(store().settings);
  } catch (rejection) {
    store().setError(failureText(rejection, 'Failed to reset settings.'));
  }
}
