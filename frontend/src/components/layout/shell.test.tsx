import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it } from 'vitest';
import { useAuthStore } from '../../stores/authStore';
import { installFakeIpc, SESSION } from '../../test/fakeIpc';
import type { SessionInfo } from '../../types/session';
import { currentPath, currentState, renderApp, setWindowWidth } from '../../test/renderApp';

// These modules decide at load time whether they run in the shell.
let storedSession: SessionInfo | null;
let signOutFails: boolean;
let fake: ReturnType<typeof installFakeIpc>;

beforeEach(() => {
  storedSession = null;
  signOutFails = false;
  useAuthStore.setState({ session: null, isAuthenticated: false, isLoading: false, error: null });
  setWindowWidth(1024);
  fake = installFakeIpc({
    get_session: () => storedSession,
    sign_out: () => {
      if (signOutFails) throw { code: 'DATABASE_ERROR', message: 'Database error: database is locked' };
      storedSession = null;
      return null;
    },
    is_launched_from_cli: () => false,
  });
});

const nav = () => screen.getByRole('navigation', { name: 'Main navigation' });

describe('the guard', () => {
  it('shows the spinner, then sends a visitor without a session to sign-in keeping the origin', async () => {
    renderApp('/models');
    expect(screen.getByRole('status', { name: 'Loading...' })).toBeInTheDocument();
    await waitFor(() => expect(currentPath()).toBe('/sign-in'));
    expect(currentState()).toMatchObject({ from: { pathname: '/models' } });
    expect(fake.calls('get_session')).toEqual([['get_session', {}]]);
  });

  it('restores a stored session, expired or not, and opens the page', async () => {
    storedSession = { ...SESSION, expiresAt: '1999-01-01T00:00:00+00:00' };
    renderApp('/');
    expect(await screen.findByRole('heading', { level: 1, name: 'Chat' })).toBeInTheDocument();
    expect(useAuthStore.getState().session).toEqual(storedSession);
    expect(currentPath()).toBe('/');
  });

  it('treats a rejected get_session as no session', async () => {
    fake = installFakeIpc({ get_session: () => Promise.reject({ code: 'DATABASE_ERROR', message: 'x' }) });
    renderApp('/updates');
    await waitFor(() => expect(currentPath()).toBe('/sign-in'));
    expect(currentState()).toMatchObject({ from: { pathname: '/updates' } });
  });

  it('renders nothing for a path outside the table', async () => {
    renderApp('/nowhere');
    await act(async () => undefined);
    expect(screen.queryByRole('navigation')).toBeNull();
    expect(screen.queryByRole('status')).toBeNull();
    expect(currentPath()).toBe('/nowhere');
  });
});

describe('the layout', () => {
  beforeEach(() => {
    storedSession = SESSION;
  });

  it.each([
    ['/', 'Chat', 'Chat'],
    ['/models', 'Models', 'Models'],
    ['/models/llama-3-8b', 'Models', 'Models'],
    ['/extensions', 'Skill Packs', 'Skill Packs'],
    ['/subscription', 'Subscription', 'Subscription'],
    ['/system-check', 'System Check', 'System Check'],
    ['/updates', 'Updates', 'Updates'],
    ['/settings', 'Settings', 'Settings'],
    ['/account', 'Account', null],
  ])('on %s the header reads "%s" and the active entry is %s', async (path, title, active) => {
    renderApp(path);
    expect(await screen.findByRole('heading', { level: 1 })).toHaveTextContent(title);
    const current = within(nav()).queryAllByRole('button').filter((b) => b.getAttribute('aria-current') === 'page');
    expect(current.map((b) => b.textContent)).toEqual(active ? [active] : []);
  });

  it('navigates with the entries', async () => {
    renderApp('/');
    await userEvent.click(await within(await screen.findByRole('navigation')).findByRole('button', { name: 'Models' }));
    expect(currentPath()).toBe('/models');
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('Models');
  });

  it('below 768 px shows the menu button and a drawer instead of the column', async () => {
    setWindowWidth(767);
    renderApp('/');
    const menu = await screen.findByRole('button', { name: 'Open navigation menu' });
    expect(screen.queryByRole('navigation')).toBeNull();

    await userEvent.click(menu);
    await userEvent.click(within(screen.getByTestId('drawer')).getByRole('button', { name: 'Updates' }));
    expect(currentPath()).toBe('/updates');
    expect(screen.queryByTestId('drawer')).toBeNull();

    await userEvent.click(menu);
    await userEvent.click(screen.getByTestId('drawer-backdrop'));
    expect(screen.queryByTestId('drawer')).toBeNull();
    expect(currentPath()).toBe('/updates');

    act(() => setWindowWidth(768));
    expect(screen.queryByRole('button', { name: 'Open navigation menu' })).toBeNull();
    expect(nav()).toBeInTheDocument();
  });
});

describe('signing out', () => {
  beforeEach(() => {
    storedSession = SESSION;
  });

  async function openSidebarDialog() {
    renderApp('/models');
    await userEvent.click(await within(await screen.findByRole('navigation')).findByRole('button', { name: 'Sign Out' }));
    return screen.getByRole('dialog', { name: 'Sign Out' });
  }

  async function openHeaderDialog() {
    renderApp('/models');
    await userEvent.click(await screen.findByRole('button', { name: /Ada/ }));
    await userEvent.click(screen.getByRole('menuitem', { name: 'Sign Out' }));
    return screen.getByRole('dialog', { name: 'Sign Out' });
  }

  it.each([
    ['the navigation column', openSidebarDialog],
    ['the user menu', openHeaderDialog],
  ])('from %s ends the stored session and shows sign-in', async (_name, open) => {
    const dialog = await open();
    expect(dialog).toHaveTextContent(
      "Are you sure you want to sign out? You'll need to sign in again to access your account.",
    );
    await userEvent.click(within(dialog).getByRole('button', { name: 'Sign Out' }));
    await waitFor(() => expect(currentPath()).toBe('/sign-in'));
    expect(fake.calls('sign_out')).toHaveLength(1);
    expect(storedSession).toBeNull();
    expect(useAuthStore.getState().isAuthenticated).toBe(false);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it.each([
    ['Cancel', (d: HTMLElement) => userEvent.click(within(d).getByRole('button', { name: 'Cancel' }))],
    ['Escape', () => fireEvent.keyDown(document, { key: 'Escape' })],
    ['the backdrop', (d: HTMLElement) => fireEvent.click(d.firstElementChild!)],
  ])('%s keeps the user signed in', async (_name, dismiss) => {
    const dialog = await openSidebarDialog();
    await dismiss(dialog);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(fake.calls('sign_out')).toHaveLength(0);
    expect(useAuthStore.getState().isAuthenticated).toBe(true);
    expect(currentPath()).toBe('/models');
  });

  it('shows a failed sign-out and keeps the user signed in', async () => {
    signOutFails = true;
    const dialog = await openHeaderDialog();
    await userEvent.click(within(dialog).getByRole('button', { name: 'Sign Out' }));
    expect(await within(dialog).findByRole('alert')).toHaveTextContent('Database error: database is locked');
    expect(useAuthStore.getState().isAuthenticated).toBe(true);
    expect(currentPath()).toBe('/models');
  });
});

describe('the user menu', () => {
  it.each([
    [{ displayName: '', email: 'grace@example.com' }, 'grace', 'G'],
    [{ displayName: null, email: '' }, 'User', 'U'],
  ])('labels %j as %s with initial %s', async (fields, label, initial) => {
    storedSession = { ...SESSION, ...fields };
    renderApp('/');
    const button = await screen.findByRole('button', { name: `${initial} ${label}` });
    expect(within(button).getByTestId('user-label')).toHaveClass('hidden', 'sm:block');
  });

  it('keeps the menu open while choosing a theme and closes on a press outside', async () => {
    storedSession = SESSION;
    renderApp('/');
    await userEvent.click(await screen.findByRole('button', { name: /Ada/ }));
    const menu = screen.getByRole('menu');
    expect(menu).toHaveTextContent('ada@example.com');
    await userEvent.click(within(menu).getByTitle('Dark'));
    expect(document.documentElement).toHaveClass('dark');
    expect(within(menu).getByRole('menuitemradio', { name: 'Dark' })).toHaveAttribute('aria-checked', 'true');
    expect(screen.getByRole('menu')).toBeInTheDocument();

    fireEvent.mouseDown(screen.getByRole('heading', { level: 1 }));
    expect(screen.queryByRole('menu')).toBeNull();

    await userEvent.click(screen.getByRole('button', { name: /Ada/ }));
    await userEvent.click(screen.getByRole('menuitem', { name: 'Account Settings' }));
    expect(currentPath()).toBe('/account');
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('is driven by the keyboard; Escape closes it and the focus goes back to its button', async () => {
    storedSession = SESSION;
    renderApp('/');
    const button = await screen.findByRole('button', { name: /Ada/ });
    button.focus();
    await userEvent.keyboard('{Enter}');
    expect(screen.getByRole('menuitem', { name: 'Account Settings' })).toHaveFocus();
    await userEvent.keyboard('{ArrowDown}');
    expect(screen.getByRole('menuitemradio', { name: 'Light' })).toHaveFocus();
    await userEvent.keyboard('{End}');
    expect(screen.getByRole('menuitem', { name: 'Sign Out' })).toHaveFocus();
    await userEvent.keyboard('{ArrowDown}');
    expect(screen.getByRole('menuitem', { name: 'Account Settings' })).toHaveFocus();
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('menu')).toBeNull();
    expect(button).toHaveFocus();

    await userEvent.keyboard('{Enter}{End}{Enter}');
    const dialog = screen.getByRole('dialog', { name: 'Sign Out' });
    expect(dialog).toContainElement(document.activeElement as HTMLElement);
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(button).toHaveFocus();
  });
});
