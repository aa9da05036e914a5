import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it } from 'vitest';
import { useAuthStore } from '../../stores/authStore';
import { installFakeIpc, SESSION } from '../../test/fakeIpc';
import { currentPath, renderApp } from '../../test/renderApp';
import { installedModel, registryModel, resetModelsStore } from '../../test/modelFixtures';
import type { RuntimeStatus } from '../../services/runtimeService';

let catalogue: unknown;
let installed: unknown;
let runtime: RuntimeStatus;
let fake: ReturnType<typeof installFakeIpc>;

const runtimeOf = (status: RuntimeStatus['status'], activeModelId: string | null, error: string | null = null) =>
  ({ status, pid: null, port: null, activeModelId, startedAt: null, error }) as RuntimeStatus;

/** The back end's answers; `switchModel` stands for `switch_model`. */
function answer(switchModel: () => unknown = () => null) {
  return async (cmd: string) => {
    if (cmd === 'switch_model') return switchModel();
    if (cmd === 'list_models') return (catalogue as () => unknown)();
    if (cmd === 'list_installed_models') return (installed as () => unknown)();
    if (cmd === 'get_runtime_status') return runtime;
    if (cmd.startsWith('plugin:event|')) return 1;
    throw `Command ${cmd} not found`;
  };
}

beforeEach(() => {
  resetModelsStore();
  useAuthStore.getState().setSession(SESSION);
  catalogue = () => [registryModel('a', '1.0.0'), registryModel('b', '2.0.0'), registryModel('c')];
  installed = () => [installedModel('a'), installedModel('b', '1.0.0')];
  runtime = runtimeOf('stopped', null);
  fake = installFakeIpc({});
  fake.ipc.invoke.mockImplementation(answer());
});

const card = (id: string) => document.querySelector(`[data-model-card="${id}"]`) as HTMLElement;
const findCard = (id: string) =>
  waitFor(() => {
    if (!card(id)) throw new Error(`no card ${id}`);
    return card(id);
  });
const rowValue = (label: string) => screen.getAllByText(label).find((e) => e.tagName === 'DT')!.nextSibling;

/** Sends `runtime_status_changed` to every listener the page holds. */
function runtimeChanged() {
  for (const [, { handler }] of fake.calls('plugin:event|listen') as Array<[string, { event: string; handler: number }]>) {
    act(() => fake.callbacks.get(handler)?.({ event: 'runtime_status_changed', id: 1, payload: {} }));
  }
}

describe('the Models page', () => {
  it('shows one card per catalogue entry with the buttons its status allows', async () => {
    renderApp('/models');
    await screen.findByText('Browse, install, and manage your AI models.');
    await findCard('a');
    const a = within(card('a'));
    expect(a.getByText('Installed')).toBeInTheDocument();
    expect(a.getByRole('button', { name: 'Set as Active' })).toBeInTheDocument();
    expect(a.getByText('4.0 GB on disk')).toBeInTheDocument();
    expect(a.getByText('v1.0.0 · 4.0 GB')).toBeInTheDocument();

    const b = within(card('b'));
    expect(b.getByText('Update Available')).toBeInTheDocument();
    expect(b.getByRole('button', { name: 'Update' })).toBeInTheDocument();
    expect(b.getByRole('button', { name: 'Uninstall' })).toBeInTheDocument();
    expect(b.queryByRole('button', { name: 'Set as Active' })).toBeNull();

    expect(within(card('c')).getByRole('button', { name: 'Install' })).toBeInTheDocument();
    expect(within(card('c')).getByText('Not Installed')).toBeInTheDocument();
  });

  it('marks the model the runtime serves and offers it no buttons, even with an update', async () => {
    runtime = runtimeOf('running', 'b');
    renderApp('/models');
    await waitFor(() => expect(within(card('b')).getByText('Active')).toBeInTheDocument());
    const b = within(card('b'));
    expect(b.getByText('Currently in use')).toBeInTheDocument();
    expect(b.queryByRole('button', { name: /Update|Uninstall|Set as Active/ })).toBeNull();
  });

  it('lists an installed model that the catalogue does not, so it can be removed', async () => {
    installed = () => [installedModel('a'), installedModel('local', '1.0.0', { name: 'My own model' })];
    renderApp('/models');
    const local = within(await findCard('local'));
    expect(local.getByText('My own model')).toBeInTheDocument();
    expect(local.getByText('Not in the catalogue')).toBeInTheDocument();
    expect(local.getByRole('button', { name: 'Uninstall' })).toBeInTheDocument();
    expect(within(card('a')).queryByText('Not in the catalogue')).toBeNull();
  });

  it('"Set as Active" is busy while the model switches, then marks what the runtime serves', async () => {
    let switched!: () => void;
    fake.ipc.invoke.mockImplementation(answer(() => new Promise((r) => (switched = () => r(null)))));
    renderApp('/models');
    await userEvent.click(await within(await findCard('a')).findByRole('button', { name: 'Set as Active' }));
    expect(fake.calls('switch_model')).toEqual([['switch_model', { modelId: 'a' }]]);
    const busy = within(card('a')).getByRole('button', { name: 'Set as Active' });
    expect(busy).toBeDisabled();
    expect(busy).toHaveAttribute('aria-busy', 'true');
    expect(within(card('a')).queryByText('Currently in use')).toBeNull();
    runtime = runtimeOf('running', 'a');
    switched();
    await waitFor(() => expect(within(card('a')).getByText('Currently in use')).toBeInTheDocument());
  });

  it('a failed switch is shown beside its model with the runtime\'s reason, and offers a new start', async () => {
    runtime = runtimeOf('running', 'b');
    fake.ipc.invoke.mockImplementation(
      answer(() => {
        runtime = runtimeOf('error', 'a', 'llama-server exited with status 1');
        throw { code: 'RUNTIME_ERROR', message: 'Runtime error: Model failed to load. It may be too large for your hardware.' };
      }),
    );
    renderApp('/models');
    await waitFor(() => expect(within(card('b')).getByText('Active')).toBeInTheDocument());
    await userEvent.click(within(card('a')).getByRole('button', { name: 'Set as Active' }));
    const alert = await within(card('a')).findByRole('alert');
    expect(alert).toHaveTextContent(
      'Runtime error: Model failed to load. It may be too large for your hardware. (llama-server exited with status 1)',
    );
    // The old server is gone: nothing is in use now.
    expect(screen.queryByText('Currently in use')).toBeNull();
    await userEvent.click(within(card('a')).getByRole('button', { name: 'Start again' }));
    expect(fake.calls('switch_model')).toEqual([
      ['switch_model', { modelId: 'a' }],
      ['switch_model', { modelId: 'a' }],
    ]);
  });

  it('a runtime that stops on its own takes the mark away and offers to start it again', async () => {
    runtime = runtimeOf('running', 'a');
    renderApp('/models');
    await waitFor(() => expect(within(card('a')).getByText('Currently in use')).toBeInTheDocument());
    runtime = runtimeOf('error', 'a', 'llama-server was killed by signal 9 (SIGKILL)');
    runtimeChanged();
    expect(await within(card('a')).findByRole('alert')).toHaveTextContent('llama-server was killed by signal 9 (SIGKILL)');
    expect(within(card('a')).queryByText('Currently in use')).toBeNull();
    expect(within(card('a')).getByRole('button', { name: 'Start again' })).toBeInTheDocument();
  });

  it('installs from a card and shows the progress bar while installing', async () => {
    let finish!: () => void;
    fake.ipc.invoke.mockImplementation(async (cmd: string, args: Record<string, unknown>) => {
      if (cmd === 'install_model') return new Promise((r) => (finish = () => r(null)));
      if (cmd === 'list_models') return (catalogue as () => unknown)();
      if (cmd === 'list_installed_models') return (installed as () => unknown)();
      if (cmd === 'get_runtime_status') return runtime;
      return args && 1;
    });
    renderApp('/models');
    await userEvent.click(await within(await findCard('c')).findByRole('button', { name: 'Install' }));
    const c = within(card('c'));
    expect(c.getByRole('button', { name: 'Installing...' })).toBeDisabled();
    expect(c.getByRole('progressbar')).toBeInTheDocument();
    finish();
    await waitFor(() => expect(c.getByText('Installed')).toBeInTheDocument());
  });

  it('shows the empty text without an alert after an empty load, and both after a failure', async () => {
    catalogue = () => [];
    installed = () => [];
    const { unmount } = renderApp('/models');
    expect(await screen.findByText('No models available. Check your connection and try again.')).toBeInTheDocument();
    expect(screen.queryByRole('alert')).toBeNull();
    unmount();

    catalogue = () => Promise.reject({ code: 'NETWORK_ERROR', message: 'Network error: x' });
    renderApp('/models');
    expect(await screen.findByRole('alert')).toHaveTextContent('Failed to load models.');
    expect(screen.getByText('No models available. Check your connection and try again.')).toBeInTheDocument();
  });

  it('opens the detail page from the card', async () => {
    renderApp('/models');
    await userEvent.click(await screen.findByRole('button', { name: 'View details for Model a' }));
    expect(currentPath()).toBe('/models/a');
  });
});

describe('the model detail page', () => {
  it('shows the installed record with "Never" and "None"', async () => {
    renderApp('/models/a');
    expect(await screen.findByRole('heading', { name: 'Model a' })).toBeInTheDocument();
    expect(screen.getByText('Installation Info')).toBeInTheDocument();
    expect(rowValue('Last Used')).toHaveTextContent('Never');
    expect(rowValue('Extensions')).toHaveTextContent('None');
    expect(rowValue('Installed')).toHaveTextContent('Oct 1, 2024');
    expect(screen.getByTestId('model-status')).toHaveTextContent('Installed');
    expect(screen.getByText('v1.0.0 · 4.0 GB · Released Apr 18, 2024')).toBeInTheDocument();
    // Asked on opening and again once the catalogue arrived; the program
    // offers no extensions, and the refused listing leaves the section out.
    await waitFor(() => expect(fake.calls('list_extensions')).toHaveLength(2));
    expect(screen.queryByText('Available Extensions')).toBeNull();
  });

  it('reads a GPU requirement without VRAM as Yes (0 GB VRAM)', async () => {
    catalogue = () => [
      registryModel('g', '1.0.0', {
        hardwareRequirements: { minRamGb: 16, minDiskGb: 8, minCpuCores: 6, gpuRequired: true, minVramGb: null },
      }),
    ];
    renderApp('/models/g');
    expect(await screen.findByText('Yes (0 GB VRAM)')).toBeInTheDocument();
    expect(screen.queryByText('Installation Info')).toBeNull();
  });

  it('an installed model absent from the catalogue is shown from its record; an unknown one is not found', async () => {
    installed = () => [installedModel('x', '1.0.0', { name: 'Model of my own' })];
    const { unmount } = renderApp('/models/x');
    expect(await screen.findByRole('heading', { name: 'Model of my own' })).toBeInTheDocument();
    expect(screen.getByText('Not in the catalogue')).toBeInTheDocument();
    expect(screen.getByText('Installation Info')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Uninstall' })).toBeInTheDocument();
    unmount();

    renderApp('/models/nowhere');
    expect(await screen.findByText('Model not found.')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Back to Models' }));
    expect(currentPath()).toBe('/models');
  });

  it('an uninstall takes the installation away with the status, before the list is read again', async () => {
    let listed = [installedModel('a')];
    let reread: Promise<unknown> = Promise.resolve();
    fake = installFakeIpc({
      list_models: () => [registryModel('a')],
      list_installed_models: () => reread.then(() => listed),
      uninstall_model: () => {
        listed = [];
        // The list read after the uninstall never comes back.
        reread = new Promise(() => undefined);
        return null;
      },
    });
    renderApp('/models/a');
    await userEvent.click(await screen.findByRole('button', { name: 'Uninstall' }));
    await screen.findByRole('button', { name: 'Install' });
    expect(screen.getByTestId('model-status')).toHaveTextContent('Not Installed');
    expect(screen.queryByText('Installation Info')).toBeNull();
  });

  it('a refused uninstall leaves the status without a message', async () => {
    fake = installFakeIpc({
      list_models: () => [registryModel('a')],
      list_installed_models: () => [installedModel('a')],
      uninstall_model: () => Promise.reject({ code: 'MODEL_IS_ACTIVE', message: 'Model is active' }),
    });
    renderApp('/models/a');
    await userEvent.click(await screen.findByRole('button', { name: 'Uninstall' }));
    await waitFor(() => expect(fake.calls('uninstall_model')).toHaveLength(1));
    expect(screen.getByTestId('model-status')).toHaveTextContent('Installed');
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
