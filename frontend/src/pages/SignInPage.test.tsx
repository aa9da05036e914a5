import { act, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../stores/authStore';
import { installFakeIpc, SESSION } from '../test/fakeIpc';
import { currentPath, currentState, renderApp } from '../test/renderApp';

type Reply = () => unknown;
let signInReply: Reply;
let fromCli: Reply;
let fake: ReturnType<typeof installFakeIpc>;

beforeEach(() => {
  useAuthStore.setState({ session: null, isAuthenticated: false, isLoading: false, error: null });
  signInReply = () => ({ session: SESSION, phoneVerified: true });
  fromCli = () => false;
  fake = installFakeIpc({
    get_session: () => null,
    sign_in: () => signInReply(),
    is_launched_from_cli: () => fromCli(),
    close_app: () => null,
  });
});

async function fillAndSubmit(email = 'ada@example.com', password = 'secret') {
  if (email) await userEvent.type(screen.getByLabelText('Email'), email);
  if (password) await userEvent.type(screen.getByLabelText('Password'), password);
  await userEvent.click(screen.getByRole('button', { name: 'Sign In' }));
}

describe('the sign-in form', () => {
  it.each([
    ['an empty e-mail', '', 'secret'],
    ['an empty password', 'ada@example.com', ''],
    ['an e-mail that is no address', 'ada', 'secret'],
  ])('%s is stopped by the form validation', async (_name, email, password) => {
    renderApp('/sign-in');
    await fillAndSubmit(email, password);
    expect(fake.calls('sign_in')).toHaveLength(0);
  });

  it('disables the form during the attempt and returns to the origin path', async () => {
    let answer!: (v: unknown) => void;
    signInReply = () => new Promise((r) => (answer = r));
    renderApp('/sign-in', { from: { pathname: '/models', search: '?q=1', hash: '#x' } });
    await fillAndSubmit();
    expect(screen.getByLabelText('Email')).toBeDisabled();
    expect(screen.getByLabelText('Password')).toBeDisabled();
    const button = screen.getByRole('button', { name: 'Signing in...' });
    expect(button).toBeDisabled();
    expect(button).toHaveAttribute('aria-busy', 'true');
    expect(fake.calls('sign_in')).toEqual([['sign_in', { email: 'ada@example.com', password: 'secret' }]]);

    await act(async () => answer({ session: SESSION, phoneVerified: true }));
    await waitFor(() => expect(currentPath()).toBe('/models'));
  });

  it('without an origin lands on "/"', async () => {
    renderApp('/sign-in');
    await fillAndSubmit();
    await waitFor(() => expect(currentPath()).toBe('/'));
    expect(await screen.findByRole('heading', { level: 1, name: 'Chat' })).toBeInTheDocument();
  });

  it('shows the error word for word and keeps what was typed', async () => {
    signInReply = () => {
      throw { code: 'AUTH_ERROR', message: 'Auth error: Invalid email or password' };
    };
    renderApp('/sign-in');
    await fillAndSubmit();
    expect(await screen.findByRole('alert')).toHaveTextContent(/^Auth error: Invalid email or password$/);
    expect(screen.getByLabelText('Email')).toHaveValue('ada@example.com');
    expect(screen.getByLabelText('Email')).toBeEnabled();
    expect(currentPath()).toBe('/sign-in');
  });

  it('shows markup in an error as text', async () => {
    signInReply = () => {
      throw '<img src=x onerror="alert(1)">';
    };
    renderApp('/sign-in');
    await fillAndSubmit();
    expect(await screen.findByRole('alert')).toHaveTextContent('<img src=x onerror="alert(1)">');
    expect(screen.getByRole('alert').querySelector('img')).toBeNull();
  });

  it('sends an account without a verified phone to the phone step, signed out', async () => {
    signInReply = () => ({ session: SESSION, phoneVerified: false });
    renderApp('/sign-in');
    await fillAndSubmit();
    await waitFor(() => expect(currentPath()).toBe('/sign-up'));
    expect(currentState()).toEqual({ step: 'phone', email: 'ada@example.com' });
    expect(useAuthStore.getState().isAuthenticated).toBe(false);
  });

  it.each([
    ['Auth error: Please verify your email first', '/sign-up'],
    ['Auth error: Please Verify your email first', '/sign-in'],
  ])('"%s" leads to %s', async (message, path) => {
    signInReply = () => {
      throw { code: 'AUTH_ERROR', message };
    };
    renderApp('/sign-in');
    await fillAndSubmit();
    await waitFor(() => expect(useAuthStore.getState().error).toBe(message));
    // The navigation renders as a transition, after the error is stored.
    await waitFor(() => expect(currentPath()).toBe(path));
    if (path === '/sign-up') expect(currentState()).toEqual({ step: 'verify', email: 'ada@example.com' });
  });

  it('sends a signed-in visitor on to the origin path at once', async () => {
    useAuthStore.getState().setSession(SESSION);
    renderApp('/sign-in', { from: { pathname: '/settings' } });
    await waitFor(() => expect(currentPath()).toBe('/settings'));
  });

  it('the "Sign Up" link opens the wizard without state', async () => {
    renderApp('/sign-in');
    await userEvent.click(screen.getByRole('button', { name: 'Sign Up' }));
    expect(currentPath()).toBe('/sign-up');
    expect(currentState()).toBeNull();
  });
});

describe('a start from the command-line tool', () => {
  it('confirms the sign-in and closes the application three seconds later', async () => {
    fromCli = () => true;
    renderApp('/sign-in', { from: { pathname: '/models' } });
    await waitFor(() => expect(fake.calls('is_launched_from_cli')).toHaveLength(1));
    const timers = vi.spyOn(window, 'setTimeout');
    await fillAndSubmit();
    expect(await screen.findByText('Signed in!')).toBeInTheDocument();
    expect(screen.getByText('You can continue in your terminal now.')).toBeInTheDocument();
    expect(screen.getByText('This window will close automatically...')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Dark mode' })).toBeNull();

    const closing = timers.mock.calls.filter(([, ms]) => ms === 3000);
    expect(closing).toHaveLength(1);
    expect(fake.calls('close_app')).toHaveLength(0);
    await act(async () => (closing[0][0] as () => void)());
    expect(fake.calls('close_app')).toEqual([['close_app', {}]]);
    expect(currentPath()).toBe('/sign-in');
  });

  it('a failing question counts as a normal start', async () => {
    fromCli = () => {
      throw 'no such command';
    };
    renderApp('/sign-in');
    await fillAndSubmit();
    await waitFor(() => expect(currentPath()).toBe('/'));
  });
});
