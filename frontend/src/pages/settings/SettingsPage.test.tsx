import { screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it } from 'vitest';
import { defaultSettings } from '../../services/settingsService';
import { useAuthStore } from '../../stores/authStore';
import { useSettingsStore } from '../../stores/settingsStore';
import { installFakeIpc, SESSION } from '../../test/fakeIpc';
import { renderApp } from '../../test/renderApp';

const STORED = {
  storageDirectory: '/data/models',
  updateCheckFrequency: 'weekly',
  launchAtStartup: true,
  defaultView: 'models',
  notifications: { updateAlerts: true, downloadComplete: true },
};

let stored: () => unknown;
let write: () => unknown;
let fake: ReturnType<typeof installFakeIpc>;

beforeEach(() => {
  useSettingsStore.setState({ settings: defaultSettings(), isLoading: false, error: null });
  useAuthStore.getState().setSession(SESSION);
  stored = () => STORED;
  write = () => null;
  fake = installFakeIpc({ read_settings: () => stored(), write_settings: () => write() });
});

const switchNamed = (name: string) => screen.getByRole('switch', { name });
const writes = () => fake.calls('write_settings').map(([, args]) => args.settings);

describe('the settings page', () => {
  it('shows the defaults and writes nothing when nothing is stored', async () => {
    stored = () => null;
    renderApp('/settings');
    await waitFor(() => expect(fake.calls('read_settings')).toHaveLength(1));
    expect(screen.getByRole('combobox', { name: 'Check Frequency' })).toHaveDisplayValue('Daily');
    expect(screen.getByRole('combobox', { name: 'Default View' })).toHaveDisplayValue('Chat');
    expect(switchNamed('Launch at Startup')).toHaveAttribute('aria-checked', 'false');
    expect(switchNamed('Update Alerts')).toHaveAttribute('aria-checked', 'true');
    expect(switchNamed('Download Complete')).toHaveAttribute('aria-checked', 'true');
    expect(writes()).toEqual([]);
  });

  it('shows a stored value outside the offered ones as it is, until the user picks another', async () => {
    stored = () => ({ ...STORED, updateCheckFrequency: 'monthly', defaultView: 'chat' });
    renderApp('/settings');
    const frequency = screen.getByRole('combobox', { name: 'Check Frequency' });
    await waitFor(() => expect(frequency).toHaveDisplayValue('monthly'));
    expect(writes()).toEqual([]);
    await userEvent.selectOptions(frequency, 'Hourly');
    expect(writes()).toEqual([{ ...STORED, updateCheckFrequency: 'hourly', defaultView: 'chat' }]);
    expect(screen.queryByRole('option', { name: 'monthly' })).toBeNull();
  });

  it('a failing read keeps the defaults without a message', async () => {
    stored = () => Promise.reject({ code: 'DATABASE_ERROR', message: 'bad record' });
    renderApp('/settings');
    await waitFor(() => expect(fake.calls('read_settings')).toHaveLength(1));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByRole('combobox', { name: 'Check Frequency' })).toHaveDisplayValue('Daily');
  });

  it('writes the whole record on each change, storage directory included', async () => {
    renderApp('/settings');
    await waitFor(() => expect(switchNamed('Launch at Startup')).toHaveAttribute('aria-checked', 'true'));
    await userEvent.click(switchNamed('Update Alerts'));
    expect(writes()).toEqual([{ ...STORED, notifications: { updateAlerts: false, downloadComplete: true } }]);
    await userEvent.selectOptions(screen.getByRole('combobox', { name: 'Check Frequency' }), 'On Startup');
    expect(writes()[1]).toEqual({
      ...STORED,
      updateCheckFrequency: 'startup',
      notifications: { updateAlerts: false, downloadComplete: true },
    });
  });

  it('a failed write keeps the new value and the message for the rest of the run', async () => {
    write = () => Promise.reject({ code: 'DATABASE_ERROR', message: 'disk full' });
    renderApp('/settings');
    await waitFor(() => expect(switchNamed('Launch at Startup')).toHaveAttribute('aria-checked', 'true'));
    await userEvent.click(switchNamed('Launch at Startup'));
    expect(await screen.findByRole('alert')).toHaveTextContent('Failed to save setting.');
    expect(switchNamed('Launch at Startup')).toHaveAttribute('aria-checked', 'false');
    write = () => null;
    await userEvent.click(switchNamed('Download Complete'));
    expect(screen.getByRole('alert')).toHaveTextContent('Failed to save setting.');
  });

  it('Reset asks first: Cancel changes nothing, Reset writes the defaults', async () => {
    renderApp('/settings');
    await waitFor(() => expect(switchNamed('Launch at Startup')).toHaveAttribute('aria-checked', 'true'));
    await userEvent.click(screen.getByRole('button', { name: 'Reset to Defaults' }));
    expect(screen.getByRole('dialog', { name: 'Reset Settings' })).toHaveTextContent(
      'Are you sure you want to reset all settings to their default values? This cannot be undone.',
    );
    await userEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(writes()).toEqual([]);
    await userEvent.click(screen.getByRole('button', { name: 'Reset to Defaults' }));
    await userEvent.click(screen.getByRole('button', { name: 'Reset' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(writes()).toEqual([defaultSettings()]);
    expect(useSettingsStore.getState().settings.updateCheckFrequency).toBe('daily');
  });
});
