import { fireEvent, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../../stores/authStore';
import { currentPath, renderApp } from '../../test/renderApp';

describe('the sign-up wizard outside the shell', () => {
  it('can be walked through with any code and calls nothing', async () => {
    const clearSession = vi.spyOn(useAuthStore.getState(), 'clearSession');
    renderApp('/sign-up');
    await userEvent.type(screen.getByLabelText('Email'), 'ada@example.com');
    await userEvent.type(screen.getByLabelText('Password'), 'longsecret');
    await userEvent.type(screen.getByLabelText('Confirm Password'), 'longsecret');
    fireEvent.change(screen.getByLabelText('Date of Birth'), { target: { value: '1990-01-01' } });
    await userEvent.click(screen.getByRole('button', { name: 'Create Account' }));
    await screen.findByRole('heading', { name: 'Verify your email' });
    await userEvent.click(screen.getByRole('button', { name: 'Resend code' }));
    expect(screen.getByRole('button', { name: 'Resend in 60s' })).toBeDisabled();
    await userEvent.click(screen.getAllByLabelText(/^Digit/)[0]);
    await userEvent.keyboard('987654');
    await screen.findByRole('heading', { name: 'Verify your phone' });
    await userEvent.type(screen.getByLabelText('Phone Number'), '+921234567890{Enter}');
    await screen.findByRole('heading', { name: 'Enter SMS code' });
    await userEvent.keyboard('000000');
    await screen.findByRole('heading', { name: 'Account Verified!' });
    await userEvent.click(screen.getByRole('button', { name: 'Go to Sign In' }));
    expect(currentPath()).toBe('/sign-in');
    expect(clearSession).not.toHaveBeenCalled();
    expect(window.__TAVREL_IPC__).toBeUndefined();
  });
});
