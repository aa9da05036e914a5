import { act, render, renderHook, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultSettings } from '../services/settingsService';
import { services } from '../services/services';
import { useSettingsStore } from '../stores/settingsStore';
import { eventually } from '../test/eventually';
import { installFakeIpc } from '../test/fakeIpc';
import { UpdateBanner } from '../components/layout/UpdateBanner';
import { useUpdater } from './useUpdater';

const UP_TO_DATE = { available: false, currentVersion: '0.1.0', latestVersion: '0.1.0', releaseNotes: null, downloadSize: null };
const NEWER = { available: true, currentVersion: '0.1.0', latestVersion: '0.2.0', releaseNotes: 'Fixes.', downloadSize: 45_000_000 };

let answer: () => unknown;
let download: () => unknown;
let fake: ReturnType<typeof installFakeIpc>;

beforeEach(() => {
  useSettingsStore.setState({ settings: defaultSettings(), error: null, isLoading: false });
  answer = () => NEWER;
  download = () => null;
  fake = installFakeIpc({
    check_for_update: () => answer(),
    download_update: () => download(),
    install_update: () => null,
    restart_app: () => null,
  });
});
afterEach(() => vi.useRealTimers());

const checks = () => fake.calls('check_for_update').length;
/** Counts the checks without the shell's module loading, which fake timers do not drive. */
function spyChecks() {
  const spy = vi.spyOn(services().updates, 'checkForUpdate').mockResolvedValue(NEWER);
  return () => spy.mock.calls.length;
}
const setFrequency = (updateCheckFrequency: string) =>
  act(() => useSettingsStore.getState().setSetting('updateCheckFrequency', updateCheckFrequency));

describe('the update schedule', () => {
  it('checks at once and then on the period of the frequency, and follows changes', async () => {
    const checks = spyChecks();
    vi.useFakeTimers();
    setFrequency('hourly');
    const { unmount } = renderHook(() => useUpdater());
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(checks()).toBe(1);
    await act(() => vi.advanceTimersByTimeAsync(3_600_000));
    expect(checks()).toBe(2);

    setFrequency('weekly');
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(checks()).toBe(3);
    await act(() => vi.advanceTimersByTimeAsync(86_400_000 * 6));
    expect(checks()).toBe(3);
    await act(() => vi.advanceTimersByTimeAsync(86_400_000));
    expect(checks()).toBe(4);

    setFrequency('startup');
    await act(() => vi.advanceTimersByTimeAsync(604_800_000 * 2));
    expect(checks()).toBe(5);
    unmount();
  });

  it('"never" checks nothing, and an ended instance stops its timer', async () => {
    const checks = spyChecks();
    vi.useFakeTimers();
    setFrequency('never');
    const first = renderHook(() => useUpdater());
    await act(() => vi.advanceTimersByTimeAsync(604_800_000));
    expect(checks()).toBe(0);
    first.unmount();

    setFrequency('daily');
    const second = renderHook(() => useUpdater());
    await act(() => vi.advanceTimersByTimeAsync(0));
    second.unmount();
    await act(() => vi.advanceTimersByTimeAsync(86_400_000 * 3));
    expect(checks()).toBe(1);
  });

  it.each([
    ['a newer version', NEWER, 'available'],
    ['the same version', UP_TO_DATE, 'idle'],
    ['a claimed update that is not newer', { ...NEWER, latestVersion: '0.1.0' }, 'idle'],
  ])('%s gives the state %s', async (_n, info, state) => {
    answer = () => info;
    const { result } = renderHook(() => useUpdater());
    await eventually(() => expect(result.current.updateInfo).toEqual(info));
    expect(result.current.state).toBe(state);
  });
});

describe('the update banner', () => {
  it('stays hidden when up to date', async () => {
    answer = () => UP_TO_DATE;
    render(<UpdateBanner />);
    await eventually(() => expect(checks()).toBe(1));
    await act(() => Promise.resolve());
    expect(screen.queryByTestId('update-banner')).toBeNull();
  });

  it('downloads, installs and restarts; "Later" hides it and a new check shows it as available', async () => {
    render(<UpdateBanner />);
    expect(await screen.findByText('Update available: v0.2.0')).toBeInTheDocument();
    expect(screen.getByText('Fixes.')).toHaveClass('truncate');
    await userEvent.click(screen.getByRole('button', { name: 'Download & Install' }));
    expect(await screen.findByText('Update installed. Restart to apply changes.')).toBeInTheDocument();
    expect(fake.calls('install_update')).toHaveLength(1);
    await userEvent.click(screen.getByRole('button', { name: 'Restart Now' }));
    expect(fake.calls('restart_app')).toHaveLength(1);
    await userEvent.click(screen.getByRole('button', { name: 'Later' }));
    expect(screen.queryByTestId('update-banner')).toBeNull();
    setFrequency('hourly');
    expect(await screen.findByText('Update available: v0.2.0')).toBeInTheDocument();
  });

  it('shows a failed download with the fixed text until dismissed', async () => {
    download = () => Promise.reject({ code: 'NETWORK_ERROR', message: 'Network error: x' });
    render(<UpdateBanner />);
    await userEvent.click(await screen.findByRole('button', { name: 'Download & Install' }));
    expect(await screen.findByText('Download failed.')).toHaveClass('text-error');
    expect(fake.calls('install_update')).toHaveLength(0);
    await userEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByTestId('update-banner')).toBeNull();
  });
});
