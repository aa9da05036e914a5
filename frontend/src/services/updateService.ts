import { delay } from '../lib/bridge';
import { call } from './commands';
import { SAMPLE_FACTS } from './sampleFacts';


export interface UpdateInfo {
  available: boolean;
  currentVersion: string;
  latestVersion: string;
  releaseNotes: string | null;
  downloadSize: number | null;
}

export interface UpdateService {
  checkForUpdate(): Promise<UpdateInfo>;
  downloadUpdate(): Promise<void>;
  installUpdate(): Promise<void>;
  restartApp(): Promise<void>;
}

export const shellUpdateService: UpdateService = {
  checkForUpdate: () => call('check_for_update'),
  downloadUpdate: async () => {
    await call('download_update');
  },
  installUpdate: async () => {
    await call('install_update');
  },
  restartApp: async () => {
    await call('restart_app');
  },
};

export const sampleUpdateService: UpdateService = {
  checkForUpdate: async () => {
    await delay(500);
    return {
      available: true,
      currentVersion: SAMPLE_FACTS.version,
      latestVersion: '0.2.0',
      releaseNotes: 'Bug fixes and performance improvements. New model compatibility checks.',
      downloadSize: 45_000_000,
    };
  },
  downloadUpdate: () => delay(100),
  installUpdate: () => delay(300),
  restartApp: async () => {
    window.location.reload();
  },
};
