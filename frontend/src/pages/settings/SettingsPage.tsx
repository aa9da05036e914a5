import { useEffect, useState } from 'react';
import { Button, Modal } from '../../components/ui';
import { ErrorAlert } from '../../components/page/pageParts';
import { Select, SettingsRow, SettingsSection, Switch } from './controls';
import { useSettings } from './useSettings';

const FREQUENCIES: Array<[string, string]> = [
  ['On Startup', 'startup'],
  ['Hourly', 'hourly'],
  ['Daily', 'daily'],
  ['Weekly', 'weekly'],
  ['Never', 'never'],
];

const VIEWS: Array<[string, string]> = [
  ['Chat', 'chat'],
  ['Models', 'models'],
  ['Extensions', 'extensions'],
];

export function SettingsPage() {
  const { settings, error, loadSettings, updateSetting, resetSettings } = useSettings();
  const [confirming, setConfirming] = useState(false);
  const notifications = settings.notifications ?? { updateAlerts: false, downloadComplete: false };

  useEffect(() => {
    void loadSettings();
  }, [loadSettings]);

  return (
    <div className="p-6 w-full space-y-6">
      <p className="text-text-secondary">Configure application preferences and behavior.</p>
      {error && <ErrorAlert>{error}</ErrorAlert>}
      <SettingsSection title="Updates">
        <SettingsRow label="Check Frequency" description="How often to check for application updates">
          <Select
            label="Check Frequency"
            value={settings.updateCheckFrequency}
            options={FREQUENCIES}
            onChange={(v) => void updateSetting('updateCheckFrequency', v)}
          />
        </SettingsRow>
      </SettingsSection>
      <SettingsSection title="Startup">
        <SettingsRow label="Launch at Startup" description="Start Tavrel when your computer boots">
          <Switch
            label="Launch at Startup"
            checked={settings.launchAtStartup === true}
            onChange={() => void updateSetting('launchAtStartup', !settings.launchAtStartup)}
          />
        </SettingsRow>
        <SettingsRow label="Default View" description="Which page to show when the app opens">
          <Select
            label="Default View"
            value={settings.defaultView}
            options={VIEWS}
            onChange={(v) => void updateSetting('defaultView', v)}
          />
        </SettingsRow>
      </SettingsSection>
      <SettingsSection title="Notifications">
        <SettingsRow label="Update Alerts" description="Notify when application updates are available">
          <Switch
            label="Update Alerts"
            checked={notifications.updateAlerts === true}
            onChange={() =>
              void updateSetting('notifications', { ...notifications, updateAlerts: !notifications.updateAlerts })
            }
          />
        </SettingsRow>
        <SettingsRow label="Download Complete" description="Notify when model downloads finish">
          <Switch
            label="Download Complete"
            checked={notifications.downloadComplete === true}
            onChange={() =>
              void updateSetting('notifications', {
                ...notifications,
                downloadComplete: !notifications.downloadComplete,
              })
            }
          />
        </SettingsRow>
      </SettingsSection>
      <Button size="md" variant="danger" onClick={() => setConfirming(true)}>
        Reset to Defaults
      </Button>
      <Modal isOpen={confirming} onClose={() => setConfirming(false)} title="Reset Settings">
        <p className="text-sm text-text-secondary">
          Are you sure you want to reset all settings to their default values? This cannot be undone.
        </p>
        <div className="mt-6 flex justify-end gap-2">
          <Button size="sm" variant="secondary" onClick={() => setConfirming(false)}>
            Cancel
          </Button>
          <Button
            size="sm"
            variant="danger"
            onClick={() => {
              void resetSettings();
              setConfirming(false);
            }}
          >
            Reset
          </Button>
        </div>
      </Modal>
    </div>
  );
}
