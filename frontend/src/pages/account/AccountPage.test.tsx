import { screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../../stores/authStore';
import { SESSION } from '../../test/fakeIpc';
import { renderApp } from '../../test/renderApp';
import { NOT_SAVED } from './AccountPage';

let alertMock: ReturnType<typeof vi.fn>;

beforeEach(() => {
  useAuthStore.getState().setSession({ ...SESSION, displayName: 'Ada', phone: '+15550100' });
  alertMock = vi.fn();
  vi.stubGlobal('alert', alertMock);
});
afterEach(() => {
  vi.unstubAllGlobals();
});

async function typePasswords(next: string, confirm: string) {
  await userEvent.type(screen.getByLabelText('Current Password'), 'old');
  await userEvent.type(screen.getByLabelText('New Password'), next);
  await userEvent.type(screen.getByLabelText('Confirm New Password'), confirm);
  await userEvent.click(screen.getByRole('button', { name: 'Update Password' }));
}

/** The card headed by this title: where a notice beside its button belongs. */
const section = (title: string) => screen.getByRole('heading', { name: title }).parentElement as HTMLElement;

describe('the account page', () => {
  it('fills the profile from the session; the e-mail and phone cannot be edited', () => {
    renderApp('/account');
    expect(screen.getByLabelText('Full Name')).toHaveValue('Ada');
    expect(screen.getByLabelText('Email Address')).toHaveValue('ada@example.com');
    expect(screen.getByLabelText('Email Address')).toBeDisabled();
    expect(screen.getByLabelText('Phone Number')).toHaveValue('+15550100');
    expect(screen.getByLabelText('Phone Number')).toBeDisabled();
    expect(screen.getByLabelText('Current Password')).toHaveAttribute('autocomplete', 'current-password');
    expect(screen.getByLabelText('New Password')).toHaveAttribute('autocomplete', 'new-password');
  });

  it.each([
    ['different passwords', 'abcdefgh', 'abcdefgx', 'Passwords do not match.'],
    ['short different passwords', 'abc', 'abd', 'Passwords do not match.'],
    ['seven matching characters', 'abcdefg', 'abcdefg', 'Password must be at least 8 characters.'],
  ])('%s give "%s"', async (_n, next, confirm, text) => {
    renderApp('/account');
    await typePasswords(next, confirm);
    expect(alertMock).toHaveBeenCalledWith(text);
    expect(screen.getByLabelText('New Password')).toHaveValue(next);
    expect(screen.queryByRole('status')).toBeNull();
  });

  // Nothing reaches the cloud service: the page says so instead of reporting a save.
  it('a valid password empties the fields and says that nothing was changed', async () => {
    renderApp('/account');
    await typePasswords('abcdefgh', 'abcdefgh');
    expect(alertMock).not.toHaveBeenCalled();
    expect(screen.getByLabelText('Current Password')).toHaveValue('');
    expect(screen.getByLabelText('New Password')).toHaveValue('');
    expect(section('Change Password')).toContainElement(screen.getByText(NOT_SAVED.password));
    expect(screen.queryByText(/saved successfully/)).toBeNull();
  });

  it('"Save Changes" says that nothing was saved and changes no session', async () => {
    renderApp('/account');
    await userEvent.clear(screen.getByLabelText('Full Name'));
    await userEvent.type(screen.getByLabelText('Full Name'), 'Grace');
    await userEvent.click(screen.getByRole('button', { name: 'Save Changes' }));
    expect(section('Profile Information')).toContainElement(screen.getByText(NOT_SAVED.profile));
    expect(screen.queryByText(/saved successfully/)).toBeNull();
    expect(useAuthStore.getState().session?.displayName).toBe('Ada');
    expect(screen.getByRole('button', { name: /Ada/ })).toBeInTheDocument();
  });
});
