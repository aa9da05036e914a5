import { screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../../stores/authStore';
import { SESSION } from '../../test/fakeIpc';
import { renderApp } from '../../test/renderApp';
import { listing, stubRegistry } from './fixtures';

afterEach(() => vi.unstubAllGlobals());

describe('outside the shell', () => {
  it('still reads the registry, and Install and Uninstall only change the marks', async () => {
    useAuthStore.getState().setSession(SESSION);
    stubRegistry({ body: [listing('a')] });
    renderApp('/extensions');
    await screen.findByText('Pack a');
    const card = within(document.querySelector('[data-skill-pack="a"]') as HTMLElement);
    await userEvent.click(card.getByRole('button', { name: 'Install' }));
    expect(card.getByText('Installed')).toBeInTheDocument();
    await userEvent.click(card.getByRole('button', { name: 'Uninstall' }));
    expect(card.getByRole('button', { name: 'Install' })).toBeInTheDocument();
    expect(window.__TAVREL_IPC__).toBeUndefined();
  });
});
