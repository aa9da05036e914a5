import { delay } from '../lib/bridge';
import { call } from './commands';


export interface NotificationSettings {
  updateAlerts: boolean;
  downloadComplete: boolean;
}

export interface AppSettings {
  storageDirectory: string;
  updateCheckFrequency: string;
  launchAtStartup: boolean;
  defaultView: string;
  notifications: NotificationSettings;
}

export function defaultSettings(): AppSettings {
  return {
    storageDirectory: '',
    updateCheckFrequency: 'daily',
    launchAtStartup: false,
    defaultView: 'chat',
    notifications: { updateAlerts: true, downloadComplete: true },
  };
}

export interface SettingsService {
  /** The stored record, or null when there is none. */
  readSettings(): Promise<AppSettings | null>;
  writeSettings(settings: AppSettings): Promise<void>;
}

export const shellSettingsService: SettingsService = {
  readSettings: async () => {
    try {
      return (await call('read_settings')) ?? null;
    } catch {
      return null;
    }
  },
  writeSettings: async (settings) => {
    await call('write_settings', { settings });
  },
};

export const SETTINGS_KEY = 'tavrel-settings';

export const sampleSettingsService: SettingsService = {
  readSettings: async () => {
    await delay(100);
    try {
      const value: unknown = JSON.parse(localStorage.getItem(SETTINGS_KEY) ?? 'null');
      return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as AppSettings) : null;
    } catch {
      return null;
    }
  },
  writeSettings: async (settings) => {
    await delay(50);
    localStorage.setItem(SETTINGS_KEY, JSON.stringify(settings));
  },
};
