import { useCallback, useEffect, useState } from 'react';
import { useAlive } from './useAlive';
import { delay } from '../lib/bridge';
import { failureText } from '../services/failureText';
import { services } from '../services/services';
import type { UpdateInfo } from '../services/updateService';
import { useSettingsStore } from '../stores/settingsStore';
import { compareVersions } from '../lib/modelText';


export type UpdateState = 'idle' | 'checking' | 'available' | 'downloading' | 'ready' | 'error';

/** The repeating check of each frequency; "startup" and unknown values check once. */
export const CHECK_PERIODS_MS: Record<string, number> = {
  hourly: 3_600_000,
  daily: 86_400_000,
  weekly: 604_800_000,
};

/**
 * One updater: its own state and schedule, which follows the check
 * frequency of the settings state.
 */
export function useUpdater() {
  const [state, setState] = useState<UpdateState>('idle');
  const [updateInfo, setUpdateInfo] = useState<UpdateInfo | null>(null);
  const [downloadProgress, setDownloadProgress] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const frequency = useSettingsStore((s) => s.settings.updateCheckFrequency);
  const alive = useAlive();

  const checkForUpdate = useCallback(async () => {
    setState('checking');
    setError(null);
    try {
      const info = await services().updates.checkForUpdate();
      if (!alive()) return;
      setUpdateInfo(info);
      setState(info.available && compareVersions(info.latestVersion, info.currentVersion) ? 'available' : 'idle');
    } catch (rejection) {
      if (!alive()) return;
      setError(failureText(rejection, 'Update check failed.'));
      setState('error');
    }
  }, [alive]);

  useEffect(() => {
    if (frequency === 'never') return undefined;
    void checkForUpdate();
    if (!Object.prototype.hasOwnProperty.call(CHECK_PERIODS_MS, frequency)) return undefined;
    const timer = setInterval(() => void checkForUpdate(), CHECK_PERIODS_MS[frequency]);
    return () => clearInterval(timer);
  }, [frequency, checkForUpdate]);

  const downloadAndInstall = useCallback(async () => {
    setState('downloading');
    setDownloadProgress(0);
    try {
      await services().updates.downloadUpdate();
      if (!services().inShell) {
        for (let progress = 10; progress <= 90; progress += 10) {
          await delay(200);
          if (alive()) setDownloadProgress(progress);
        }
      }
      await services().updates.installUpdate();
      if (!alive()) return;
      setDownloadProgress(100);
      setState('ready');
    } catch (rejection) {
      if (!alive()) return;
      setError(failureText(rejection, 'Download failed.'));
      setState('error');
    }
  }, [alive]);

  const restart = useCallback(() => services().updates.restartApp().catch(() => undefined), []);

  const dismiss = useCallback(() => {
    setState('idle');
    setUpdateInfo(null);
  }, []);

  return { state, updateInfo, downloadProgress, error, checkForUpdate, downloadAndInstall, restart, dismiss };
}
