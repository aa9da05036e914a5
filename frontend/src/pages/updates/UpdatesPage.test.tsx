import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it } from 'vitest';
import { defaultSettings } from '../../services/settingsService';
import { useAuthStore } from '../../stores/authStore';
import { useSettingsStore } from '../../stores/settingsStore';
import { FAKE_FACTS, installFakeIpc, SESSION } from '../../test/fakeIpc';
import { renderApp } from '../../test/renderApp';

let answer: () => unknown;
let fake: ReturnType<typeof installFakeIpc>;

beforeEach(() => {
  useAuthStore.getState().setSession(SESSION);
  useSettingsStore.setState({ settings: defaultSettings() });
  answer = () => ({ available: false, currentVersion: '0.1.0', latestVersion: '0.1.0', releaseNotes: null, downloadSize: null });
  fake = installFakeIpc({ check_for_update: () => answer(), download_update: () => null, install_update: () => null });
});

describe('the updates page', () => {
  it('checks on opening and reports an up-to-date program', async () => {
    renderApp('/updates');
    expect(await screen.findByText("You're up to date")).toBeInTheDocument();
    expect(screen.getByText('v0.1.0')).toBeInTheDocument();
  });

  it("shows the program's own version until the first check answers", async () => {
    let finish!: () => void;
    const held = new Promise<void>((resolve) => (finish = resolve));
    const reply = answer();
    answer = () => held.then(() => reply);
    renderApp('/updates');
    expect(await screen.findByText(`v${FAKE_FACTS.version}`)).toBeInTheDocument();
    finish();
    expect(await screen.findByText('v0.1.0')).toBeInTheDocument();
  });

  it('shows a new version with its size, and no size line for 0', async () => {
    answer = () => ({ available: true, currentVersion: '1.0.0', latestVersion: '1.1.0', releaseNotes: 'Notes.', downloadSize: 45_000_000 });
    const { unmount } = renderApp('/updates');
    // The layout's update banner offers the same update; look inside the page itself.
    const page = within(await screen.findByRole('main'));
    expect(await page.findByText('New version available')).toBeInTheDocument();
    expect(page.getByText('v1.1.0')).toBeInTheDocument();
    expect(page.getByText('v1.0.0')).toBeInTheDocument();
    expect(page.getByText('Download size: 45.0 MB')).toBeInTheDocument();
    await userEvent.click(page.getByRole('button', { name: 'Download & Install' }));
    expect(await page.findByText('Update installed successfully')).toBeInTheDocument();
    unmount();

    answer = () => ({ available: true, currentVersion: '1.0.0', latestVersion: '1.1.0', releaseNotes: null, downloadSize: 0 });
    renderApp('/updates');
    const again = within(await screen.findByRole('main'));
    await again.findByText('New version available');
    expect(again.queryByText(/Download size/)).toBeNull();
  });

  it('with "never" waits for the button; a failed check shows the alert until the next check', async () => {
    useSettingsStore.getState().setSetting('updateCheckFrequency', 'never');
    answer = () => Promise.reject({ code: 'NETWORK_ERROR', message: 'x' });
    renderApp('/updates');
    await screen.findByText('Check for and install application updates.');
    expect(fake.calls('check_for_update')).toHaveLength(0);
    await userEvent.click(screen.getByRole('button', { name: 'Check for Updates' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Update check failed.');
    answer = () => ({ available: false, currentVersion: '0.1.0', latestVersion: '0.1.0', releaseNotes: null, downloadSize: null });
    await userEvent.click(screen.getByRole('button', { name: 'Check for Updates' }));
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
    expect(screen.getByText("You're up to date")).toBeInTheDocument();
  });
});
