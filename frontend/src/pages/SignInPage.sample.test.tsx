import { screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { useAuthStore } from '../stores/authStore';
import { currentPath, renderApp } from '../test/renderApp';

describe('in a plain browser', () => {
  it('signs in with the sample service and opens the pages without any command', async () => {
    expect(window.__TAVREL_IPC__).toBeUndefined();
    renderApp('/sign-in');
    await userEvent.type(screen.getByLabelText('Email'), 'dev@example.com');
    await userEvent.type(screen.getByLabelText('Password'), 'pw');
    const started = Date.now();
    await userEvent.click(screen.getByRole('button', { name: 'Sign In' }));
    await waitFor(() => expect(currentPath()).toBe('/'));
    expect(Date.now() - started).toBeGreaterThanOrEqual(450);
    expect(useAuthStore.getState().session?.userId).toBe('dev@example.com');
    expect(await screen.findByRole('heading', { level: 1, name: 'Chat' })).toBeInTheDocument();
  });

  it('the guard lets nobody in without a sign-in', async () => {
    useAuthStore.getState().clearSession();
    renderApp('/models');
    await waitFor(() => expect(currentPath()).toBe('/sign-in'));
  });
});
