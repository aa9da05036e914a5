import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { useAuthStore } from '../../stores/authStore';
import { useExtensionsStore } from '../../stores/extensionsStore';
import { SESSION } from '../../test/fakeIpc';
import { renderApp } from '../../test/renderApp';
import { resetModelsStore } from '../../test/modelFixtures';

describe('the model detail page outside the shell', () => {
  it("lists the model's sample extensions and installs a compatible one", async () => {
    resetModelsStore();
    useAuthStore.getState().setSession(SESSION);
    renderApp('/models/llama-3-8b');
    expect(await screen.findByText('Available Extensions')).toBeInTheDocument();
    const cards = document.querySelectorAll('[data-extension]');
    expect(Array.from(cards).map((c) => c.getAttribute('data-extension'))).toEqual([
      'llama-3-code-assist',
      'llama-3-summarizer',
    ]);
    const assist = within(cards[0] as HTMLElement);
    await userEvent.click(assist.getByRole('button', { name: 'Install' }));
    expect(assist.getByRole('button', { name: 'Installing...' })).toBeDisabled();
    await waitFor(() => expect(assist.getByRole('button', { name: 'Uninstall' })).toBeInTheDocument());
  });

  it('shows no section for a model without extensions', async () => {
    useExtensionsStore.setState({ extensions: [] });
    renderApp('/models/phi-3-mini');
    expect(await screen.findByRole('heading', { name: 'Phi-3 Mini' })).toBeInTheDocument();
    // The sample list has arrived (other models have extensions in it).
    await waitFor(() => expect(useExtensionsStore.getState().extensions.length).toBeGreaterThan(0));
    expect(screen.queryByText('Available Extensions')).toBeNull();
  });
});
