import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../../stores/authStore';
import { installFakeIpc, SESSION } from '../../test/fakeIpc';
import { currentPath, renderApp } from '../../test/renderApp';

type Handler = (args: Record<string, unknown>) => unknown;
let replies: Record<string, Handler>;
let fake: ReturnType<typeof installFakeIpc>;

const fail = (rejection: unknown) => () => {
  throw rejection;
};

beforeEach(() => {
  useAuthStore.setState({ session: null, isAuthenticated: false, isLoading: false, error: null });
  replies = {};
  const ok = () => null;
  fake = installFakeIpc(
    Object.fromEntries(
      ['sign_up', 'verify_email', 'resend_verification', 'send_phone_code', 'verify_phone'].map((cmd) => [
        cmd,
        (args: Record<string, unknown>) => (replies[cmd] ?? ok)(args),
      ]),
    ),
  );
});

const digitBoxes = () => screen.getAllByLabelText(/^Digit \d$/);

async function fillForm(fields: Partial<Record<string, string>> = {}) {
  const values = {
    'Full Name': '',
    Email: 'ada@example.com',
    Password: 'longsecret',
    'Confirm Password': 'longsecret',
    ...fields,
  };
  for (const [label, value] of Object.entries(values)) {
    if (value) await userEvent.type(screen.getByLabelText(label), value!);
  }
  fireEvent.change(screen.getByLabelText('Date of Birth'), { target: { value: '1990-05-17' } });
  await userEvent.click(screen.getByRole('button', { name: 'Create Account' }));
}

describe('entering the wizard', () => {
  it.each([
    [{ step: 'verify', email: 'ada@example.com' }, 'Verify your email'],
    [{ step: 'phone', email: 'ada@example.com' }, 'Verify your phone'],
    [{ step: 'phone' }, 'Create Account'],
    [{ step: 'success', email: 'ada@example.com' }, 'Create Account'],
    [undefined, 'Create Account'],
  ])('the state %j opens "%s"', (state, heading) => {
    renderApp('/sign-up', state);
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent(heading);
  });

  it('"← Back to sign up" shows the form with the address filled in', async () => {
    renderApp('/sign-up', { step: 'verify', email: 'ada@example.com' });
    expect(screen.getByText('ada@example.com')).toBeInTheDocument();
    expect(digitBoxes()[0]).toHaveFocus();
    await userEvent.click(screen.getByRole('button', { name: '← Back to sign up' }));
    expect(screen.getByLabelText('Email')).toHaveValue('ada@example.com');
  });

  it('sends a signed-in user on, except to finish an e-mail verification', () => {
    useAuthStore.setState({ session: SESSION, isAuthenticated: true });
    renderApp('/sign-up', { from: { pathname: '/models' } });
    expect(currentPath()).toBe('/models');
  });

  it('keeps a signed-in user on the e-mail code step', () => {
    useAuthStore.setState({ session: SESSION, isAuthenticated: true });
    renderApp('/sign-up', { step: 'verify', email: 'ada@example.com' });
    expect(currentPath()).toBe('/sign-up');
  });
});

describe('the account form', () => {
  it.each([
    ['differing passwords, even when too short', 'short', 'other', 'Passwords do not match.'],
    ['a seven-character password', 'seven77', 'seven77', 'Password must be at least 8 characters.'],
  ])('refuses %s without a command', async (_name, password, confirm, text) => {
    renderApp('/sign-up');
    await fillForm({ Password: password, 'Confirm Password': confirm });
    expect(screen.getByRole('alert')).toHaveTextContent(text);
    expect(fake.calls('sign_up')).toHaveLength(0);
  });

  it('is stopped by the form validation without a date of birth', async () => {
    renderApp('/sign-up');
    await userEvent.type(screen.getByLabelText('Email'), 'ada@example.com');
    await userEvent.type(screen.getByLabelText('Password'), 'longsecret');
    await userEvent.type(screen.getByLabelText('Confirm Password'), 'longsecret');
    await userEvent.click(screen.getByRole('button', { name: 'Create Account' }));
    expect(fake.calls('sign_up')).toHaveLength(0);
    expect(screen.getByLabelText('Date of Birth')).toHaveAttribute('max', new Date().toISOString().slice(0, 10));
  });

  it('signs up with an empty name as null, clears the session and asks for the code', async () => {
    useAuthStore.setState({ error: 'old' });
    replies.sign_up = () => ({ session: SESSION, phoneVerified: false });
    renderApp('/sign-up');
    await fillForm();
    await waitFor(() => expect(fake.calls('sign_up')).toHaveLength(1));
    expect(fake.calls('sign_up')).toEqual([
      ['sign_up', { email: 'ada@example.com', password: 'longsecret', displayName: null }],
    ]);
    expect(await screen.findByRole('heading', { name: 'Verify your email' })).toBeInTheDocument();
    expect(useAuthStore.getState()).toMatchObject({ session: null, isAuthenticated: false, error: null });
  });

  it('sends the full name as typed', async () => {
    renderApp('/sign-up');
    await fillForm({ 'Full Name': ' Ada L ' });
    await waitFor(() => expect(fake.calls('sign_up')).toHaveLength(1));
    expect(fake.calls('sign_up')[0][1]).toMatchObject({ displayName: ' Ada L ' });
  });

  it.each([
    [{ code: 'AUTH_ERROR', message: 'Auth error: Email already registered' }, 'Auth error: Email already registered'],
    ['invalid args `email` for command `sign_up`', 'Sign up failed. Please try again.'],
  ])('a refusal %j shows "%s" and stays on the form', async (rejection, text) => {
    replies.sign_up = fail(rejection);
    renderApp('/sign-up');
    await fillForm();
    expect(await screen.findByRole('alert')).toHaveTextContent(text);
    expect(screen.getByRole('button', { name: 'Create Account' })).toBeEnabled();
  });
});

describe('the code rows', () => {
  it('move along while typing, refuse letters and submit after the sixth digit', async () => {
    replies.verify_email = () => new Promise(() => undefined);
    renderApp('/sign-up', { step: 'verify', email: 'ada@example.com' });
    await userEvent.keyboard('12a3');
    expect(digitBoxes().map((b) => (b as HTMLInputElement).value)).toEqual(['1', '2', '3', '', '', '']);
    expect(digitBoxes()[3]).toHaveFocus();
    await userEvent.keyboard('{Backspace}');
    expect(digitBoxes()[2]).toHaveFocus();
    expect(screen.getByRole('button', { name: 'Verify Email' })).toBeDisabled();
    await userEvent.click(digitBoxes()[3]);
    await userEvent.keyboard('456');
    await waitFor(() => expect(fake.calls('verify_email')).toHaveLength(1));
    expect(fake.calls('verify_email')[0][1]).toEqual({ email: 'ada@example.com', code: '123456' });
    expect(digitBoxes()[5]).toBeDisabled();
    // Busy: the label alone names the button, and the ring keeps its gap before it.
    const busy = screen.getByRole('button', { name: 'Verifying...' });
    expect(busy).toHaveAttribute('aria-busy', 'true');
    expect(busy.querySelector('[data-busy-ring]')).toHaveClass('mr-2');
  });

  it('take a pasted code out of other characters and submit it', async () => {
    replies.verify_email = () => new Promise(() => undefined);
    renderApp('/sign-up', { step: 'verify', email: 'ada@example.com' });
    await userEvent.click(digitBoxes()[3]);
    await userEvent.paste('1-2 3 4-5 6 7');
    expect(digitBoxes().map((b) => (b as HTMLInputElement).value)).toEqual(['1', '2', '3', '4', '5', '6']);
    expect(digitBoxes()[5]).toHaveFocus();
    await waitFor(() => expect(fake.calls('verify_email')).toHaveLength(1));
    expect(fake.calls('verify_email')[0][1]).toEqual({ email: 'ada@example.com', code: '123456' });
  });

  it('take a short paste from the first box on without submitting', async () => {
    renderApp('/sign-up', { step: 'verify', email: 'ada@example.com' });
    await userEvent.click(digitBoxes()[4]);
    await userEvent.paste('x1y2');
    expect(digitBoxes().map((b) => (b as HTMLInputElement).value)).toEqual(['1', '2', '', '', '', '']);
    expect(digitBoxes()[2]).toHaveFocus();
    expect(fake.calls('verify_email')).toHaveLength(0);
  });

  it('a refused code shows the text, empties the boxes and focuses the first', async () => {
    replies.verify_email = fail({ code: 'AUTH_ERROR', message: 'Auth error: Invalid code' });
    renderApp('/sign-up', { step: 'verify', email: 'ada@example.com' });
    await userEvent.keyboard('123456');
    expect(await screen.findByRole('alert')).toHaveTextContent('Auth error: Invalid code');
    expect(digitBoxes().map((b) => (b as HTMLInputElement).value)).toEqual(['', '', '', '', '', '']);
    await waitFor(() => expect(digitBoxes()[0]).toHaveFocus());
  });
});

describe('resending and the phone steps', () => {
  it('a resend starts a 60-second countdown; a failed one shows the fixed text', async () => {
    vi.useFakeTimers();
    try {
      renderApp('/sign-up', { step: 'verify', email: 'ada@example.com' });
      await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Resend code' })));
      expect(fake.calls('resend_verification')).toEqual([['resend_verification', { email: 'ada@example.com' }]]);
      const button = screen.getByRole('button', { name: 'Resend in 60s' });
      expect(button).toBeDisabled();
      await act(async () => vi.advanceTimersByTime(59_000));
      expect(button).toHaveTextContent('Resend in 1s');
      await act(async () => vi.advanceTimersByTime(1000));
      expect(button).toHaveTextContent('Resend code');
      expect(button).toBeEnabled();

      replies.resend_verification = fail({ code: 'NETWORK_ERROR', message: 'Network error: down' });
      await act(async () => fireEvent.click(button));
      expect(screen.getByRole('alert')).toHaveTextContent(/^Failed to resend code\. Please try again\.$/);
      expect(button).toHaveTextContent('Resend code');
    } finally {
      vi.useRealTimers();
    }
  });

  it('refuses a nine-character number and sends "+1234567890"', async () => {
    renderApp('/sign-up', { step: 'phone', email: 'ada@example.com' });
    expect(screen.getByLabelText('Phone Number')).toHaveFocus();
    expect(screen.getByRole('button', { name: 'Send Verification Code' })).toBeDisabled();
    await userEvent.type(screen.getByLabelText('Phone Number'), '+12345678{Enter}');
    expect(screen.getByRole('alert')).toHaveTextContent(
      'Please enter a valid phone number with country code (e.g. +1234567890).',
    );
    await userEvent.type(screen.getByLabelText('Phone Number'), '90{Enter}');
    await screen.findByRole('heading', { name: 'Enter SMS code' });
    expect(fake.calls('send_phone_code')).toEqual([
      ['send_phone_code', { email: 'ada@example.com', phone: '+1234567890' }],
    ]);
    expect(await screen.findByText('We sent a 6-digit code to +1234567890')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Resend in 60s' })).toBeDisabled();
  });

  it('verifies the SMS code and ends signed out on the sign-in page', async () => {
    renderApp('/sign-up', { step: 'phone', email: 'ada@example.com' });
    await userEvent.type(screen.getByLabelText('Phone Number'), '+1234567890{Enter}');
    await screen.findByRole('heading', { name: 'Enter SMS code' });
    await userEvent.keyboard('654321');
    await screen.findByRole('heading', { name: 'Account Verified!' });
    expect(fake.calls('verify_phone')).toEqual([
      ['verify_phone', { email: 'ada@example.com', phone: '+1234567890', code: '654321' }],
    ]);
    expect(await screen.findByRole('heading', { name: 'Account Verified!' })).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Go to Sign In' }));
    expect(currentPath()).toBe('/sign-in');
    expect(useAuthStore.getState().isAuthenticated).toBe(false);
  });

  it('"← Change phone number" clears the error and the slots and keeps the number', async () => {
    replies.verify_phone = fail('shell says no');
    renderApp('/sign-up', { step: 'phone', email: 'ada@example.com' });
    await userEvent.type(screen.getByLabelText('Phone Number'), '+1234567890{Enter}');
    await screen.findByRole('heading', { name: 'Enter SMS code' });
    await userEvent.keyboard('123456');
    expect(await screen.findByRole('alert')).toHaveTextContent('Verification failed. Please try again.');
    await waitFor(() => expect(digitBoxes()[0]).toHaveFocus());
    await userEvent.keyboard('12');
    await userEvent.click(screen.getByRole('button', { name: '← Change phone number' }));
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
    expect(screen.getByLabelText('Phone Number')).toHaveValue('+1234567890');
    await userEvent.click(screen.getByRole('button', { name: 'Send Verification Code' }));
    await screen.findByRole('heading', { name: 'Enter SMS code' });
    expect(digitBoxes().map((b) => (b as HTMLInputElement).value)).toEqual(['', '', '', '', '', '']);
  });
});
