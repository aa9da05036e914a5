import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../../stores/authStore';
import { FAKE_FACTS, installFakeIpc, SESSION } from '../../test/fakeIpc';
import { renderApp } from '../../test/renderApp';
import { listing, stubRegistry } from './fixtures';

let fake: ReturnType<typeof installFakeIpc>;
let installedPacks: () => unknown;
let install: (args: Record<string, unknown>) => unknown;
let uninstall: () => unknown;

beforeEach(() => {
  useAuthStore.getState().setSession(SESSION);
  installedPacks = () => [listing('b')];
  install = () => null;
  uninstall = () => null;
  fake = installFakeIpc({
    list_installed_skill_packs: () => installedPacks(),
    install_skill_pack: (args) => install(args),
    uninstall_skill_pack: () => uninstall(),
  });
});
afterEach(() => vi.unstubAllGlobals());

const card = (id: string) => within(document.querySelector(`[data-skill-pack="${id}"]`) as HTMLElement);

async function open(body: unknown[] = [listing('a'), listing('b')]) {
  const fetchMock = stubRegistry({ body });
  renderApp('/extensions');
  await screen.findByText(/Skill packs enhance your AI's responses/);
  return fetchMock;
}

describe('loading the skill packs page', () => {
  it("fetches the registry from the program's cloud base URL without credentials and marks installed packs", async () => {
    const fetchMock = await open();
    expect(fetchMock).toHaveBeenCalledTimes(1);
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe(`${FAKE_FACTS.cloudBaseUrl}/v1/skills/registry`);
    expect(init).toMatchObject({ method: 'GET', credentials: 'omit' });
    expect(init.headers).toBeUndefined();
    expect(card('b').getByText('Installed')).toBeInTheDocument();
    expect(card('a').getByRole('button', { name: 'Install' })).toBeEnabled();
  });

  it('draws the sparkles of the hint line and keeps its text for assistive technology', async () => {
    await open();
    const hint = screen.getByText(/Installed skill packs are automatically detected/).closest('p')!;
    expect(hint).toHaveTextContent('✨ Installed skill packs are automatically detected and applied based on your query.');
    expect(hint.querySelector('svg')).not.toBeNull();
    expect(within(hint).getByText('✨', { exact: false })).toHaveClass('sr-only');
  });

  it.each([
    ['a failure status', { status: 500, body: [] }, 'Failed to load skill packs'],
    ['a body that is not JSON', { text: '<html>' }, 'Could not connect to server'],
    ['no reply', new TypeError('Failed to fetch'), 'Could not connect to server'],
  ])('%s shows its text with the empty list', async (_n, reply, text) => {
    installedPacks = () => [];
    stubRegistry(reply);
    renderApp('/extensions');
    expect(await screen.findByRole('alert')).toHaveTextContent(text);
    expect(screen.getByText('No skill packs available.')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'dismiss' }));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByText('No skill packs available.')).toBeInTheDocument();
  });

  it('lists the installed packs that the registry does not, also when it cannot be read', async () => {
    installedPacks = () => [listing('b'), listing('own', { name: 'My own pack' })];
    await open([listing('a'), listing('b')]);
    expect(card('own').getByText('My own pack')).toBeInTheDocument();
    expect(card('own').getByText('Not in the catalogue')).toBeInTheDocument();
    expect(card('b').queryByText('Not in the catalogue')).toBeNull();
    await userEvent.click(card('own').getByRole('button', { name: 'Uninstall' }));
    await waitFor(() => expect(document.querySelector('[data-skill-pack="own"]')).toBeNull());
  });

  it('keeps the installed packs on the page while the registry is out of reach', async () => {
    stubRegistry(new TypeError('Failed to fetch'));
    renderApp('/extensions');
    expect(await screen.findByRole('alert')).toHaveTextContent('Could not connect to server');
    expect(card('b').getByText('Installed')).toBeInTheDocument();
    expect(card('b').getByText('Not in the catalogue')).toBeInTheDocument();
    expect(screen.queryByText('No skill packs available.')).toBeNull();
  });

  it('shows every pack as not installed when the installed ids cannot be read', async () => {
    installedPacks = () => Promise.reject({ code: 'DATABASE_ERROR', message: 'x' });
    await open();
    expect(card('b').getByRole('button', { name: 'Install' })).toBeInTheDocument();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('keeps markup in the registry as text', async () => {
    await open([listing('x', { name: '<img src=x onerror=alert(1)>', description: '<b>bold</b>' })]);
    expect(screen.getByText('<img src=x onerror=alert(1)>')).toBeInTheDocument();
    expect(document.querySelector('img[src="x"]')).toBeNull();
  });
});

describe('a skill pack card', () => {
  it('shows five keywords and how many more; exactly five shows no count', async () => {
    const seven = ['a1', 'a2', 'a3', 'a4', 'a5', 'a6', 'a7'];
    await open([listing('a', { keywords: seven }), listing('c', { keywords: seven.slice(0, 5) })]);
    expect(card('a').getByText('+2 more')).toBeInTheDocument();
    expect(card('a').queryByText('a6')).toBeNull();
    expect(card('c').queryByText(/more/)).toBeNull();
  });

  it('expands at most one card at a time', async () => {
    await open();
    await userEvent.click(card('a').getByRole('button', { name: 'View prompt & rules' }));
    expect(card('a').getByText('System Prompt')).toBeInTheDocument();
    await userEvent.click(card('b').getByRole('button', { name: 'View prompt & rules' }));
    expect(card('a').queryByText('System Prompt')).toBeNull();
    await userEvent.click(card('b').getByRole('button', { name: 'Hide details' }));
    expect(screen.queryByText('System Prompt')).toBeNull();
  });
});

describe('installing and uninstalling', () => {
  it('sends the keywords as compact JSON text and a missing download address as null', async () => {
    await open([listing('a', { downloadUrl: '' }), listing('c', { downloadUrl: undefined })]);
    await userEvent.click(card('a').getByRole('button', { name: 'Install' }));
    await waitFor(() => expect(card('a').getByText('Installed')).toBeInTheDocument());
    expect(fake.calls('install_skill_pack')[0][1]).toEqual({
      id: 'a',
      name: 'Pack a',
      version: '1.0.0',
      skillType: 'language',
      keywords: '["web","html","css"]',
      systemPrompt: 'You are helpful.',
      rules: 'Rule one\n  Rule two',
      description: 'About a.',
      downloadUrl: null,
    });
    await userEvent.click(card('c').getByRole('button', { name: 'Install' }));
    await waitFor(() => expect(fake.calls('install_skill_pack')).toHaveLength(2));
    expect(fake.calls('install_skill_pack')[1][1].downloadUrl).toBeNull();
  });

  it('a failed install names the pack; a failed uninstall keeps the mark', async () => {
    install = () => Promise.reject({ code: 'NETWORK_ERROR', message: 'Download failed: x' });
    uninstall = () => Promise.reject({ code: 'DATABASE_ERROR', message: 'x' });
    await open();
    await userEvent.click(card('a').getByRole('button', { name: 'Install' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Failed to install Pack a');
    expect(card('a').getByRole('button', { name: 'Install' })).toBeEnabled();
    await userEvent.click(card('b').getByRole('button', { name: 'Uninstall' }));
    await waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent('Failed to uninstall skill pack'));
    expect(card('b').getByText('Installed')).toBeInTheDocument();
  });

  it('the end of the first installation enables the second card although it still runs', async () => {
    const pending: Array<() => void> = [];
    install = () => new Promise((resolve) => pending.push(() => resolve(null)));
    installedPacks = () => [];
    await open();
    await userEvent.click(card('a').getByRole('button', { name: 'Install' }));
    expect(card('a').getByRole('button', { name: 'Installing...' })).toBeDisabled();
    await userEvent.click(card('b').getByRole('button', { name: 'Install' }));
    expect(card('a').getByRole('button', { name: 'Install' })).toBeEnabled();
    expect(card('b').getByRole('button', { name: 'Installing...' })).toBeDisabled();
    await act(async () => pending[0]());
    expect(card('a').getByText('Installed')).toBeInTheDocument();
    expect(card('b').getByRole('button', { name: 'Install' })).toBeEnabled();
    await act(async () => pending[1]());
    expect(card('b').getByText('Installed')).toBeInTheDocument();
  });

  it('uninstalls with the pack id', async () => {
    await open();
    await userEvent.click(card('b').getByRole('button', { name: 'Uninstall' }));
    await waitFor(() => expect(card('b').getByRole('button', { name: 'Install' })).toBeInTheDocument());
    expect(fake.calls('uninstall_skill_pack')).toEqual([['uninstall_skill_pack', { id: 'b' }]]);
  });
});
