import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it } from 'vitest';
import { SAMPLE_PLANS } from '../../services/subscriptionService';
import { useAuthStore } from '../../stores/authStore';
import { useSubscriptionStore } from '../../stores/subscriptionStore';
import { installFakeIpc, SESSION } from '../../test/fakeIpc';
import { renderApp } from '../../test/renderApp';

const OFFLINE = { planId: 'free', planName: 'Free', status: 'active', renewalDate: null, tier: 'free' };
const USAGE = {
  messagesThisMonth: 2500,
  messageLimit: 2000,
  modelsInstalled: 3,
  modelLimit: null,
  storageUsedGB: 0,
  storageLimitGB: 2.0,
};

let subscription: () => unknown;
let usage: () => unknown;
let change: (args: Record<string, unknown>) => unknown;
let fake: ReturnType<typeof installFakeIpc>;

beforeEach(() => {
  useSubscriptionStore.setState({ subscription: null, plans: [], usage: null, isLoading: false, error: null });
  useAuthStore.getState().setSession(SESSION);
  subscription = () => OFFLINE;
  usage = () => USAGE;
  change = () => ({ ...OFFLINE, planId: 'pro', planName: 'Pro', tier: 'pro' });
  fake = installFakeIpc({
    get_subscription: () => subscription(),
    get_plans: () => SAMPLE_PLANS,
    get_usage_metrics: () => usage(),
    change_plan: (args) => change(args),
  });
});

const plan = (id: string) => within(document.querySelector(`[data-plan="${id}"]`) as HTMLElement);
const usageRow = (label: string) => within(document.querySelector(`[data-usage="${label}"]`) as HTMLElement);

async function open() {
  renderApp('/subscription');
  await screen.findByText('Available Plans');
  await waitFor(() => expect(document.querySelector('[data-plan="free"]')).toBeTruthy());
}

describe('the subscription page', () => {
  it('with the offline default marks Free as current, Active, without a renewal line', async () => {
    await open();
    expect(plan('free').getByText('Current')).toBeInTheDocument();
    expect(plan('free').getByRole('button', { name: 'Current Plan' })).toBeDisabled();
    expect(screen.getByTestId('subscription-status')).toHaveTextContent('Active');
    expect(screen.getByTestId('subscription-status')).toHaveClass('text-success');
    expect(screen.queryByText(/Renews on /)).toBeNull();
    expect(plan('individual').getByText('$9.99/mo')).toBeInTheDocument();
    expect(plan('free').getByText('Free', { selector: 'p' })).toBeInTheDocument();
  });

  it.each([
    ['expired', 'Expired', 'text-error', true],
    ['past_due', 'Past_due', 'text-warning', false],
  ])('a status of %s reads %s', async (status, text, colour, warning) => {
    subscription = () => ({ ...OFFLINE, planId: 'pro', status, renewalDate: '2030-01-01T00:00:00Z' });
    await open();
    expect(screen.getByTestId('subscription-status')).toHaveTextContent(text);
    expect(screen.getByTestId('subscription-status')).toHaveClass(colour);
    expect(screen.queryByText(/Renews on /)).toBeNull();
    expect(!!screen.queryByText('Subscription expired.')).toBe(warning);
  });

  it('shows unlimited limits without a bar, an overrun as a full bar and a short storage limit', async () => {
    await open();
    expect(usageRow('Messages').getByText('2,500 / 2,000')).toBeInTheDocument();
    expect(usageRow('Messages').getByRole('progressbar')).toHaveAttribute('aria-valuenow', '100');
    expect(usageRow('Models Installed').getByText('3 (unlimited)')).toBeInTheDocument();
    expect(usageRow('Storage').getByText('0.0 GB / 2 GB')).toBeInTheDocument();
    expect(usageRow('Storage').getByRole('progressbar')).toHaveAttribute('aria-valuenow', '0');
  });

  it('a message limit of 0 reads unlimited', async () => {
    usage = () => ({ ...USAGE, messageLimit: 0 });
    await open();
    expect(usageRow('Messages').getByText('2,500 (unlimited)')).toBeInTheDocument();
    expect(usageRow('Messages').queryByRole('progressbar')).toBeNull();
  });

  it('a failing usage command alone leaves nothing shown but the alert', async () => {
    usage = () => Promise.reject({ code: 'DATABASE_ERROR', message: 'x' });
    renderApp('/subscription');
    expect(await screen.findByRole('alert')).toHaveTextContent('Failed to load subscription info.');
    expect(screen.queryByText('Current Plan')).toBeNull();
    expect(document.querySelector('[data-plan]')).toBeNull();
  });
});

describe('changing plan', () => {
  it('asks first; Free adds no charge, Pro names $39.99; Cancel sends nothing', async () => {
    subscription = () => ({ ...OFFLINE, planId: 'developer', planName: 'Developer' });
    await open();
    expect(plan('individual').getByRole('button', { name: 'Upgrade' })).toBeInTheDocument();
    await userEvent.click(plan('free').getByRole('button', { name: 'Downgrade' }));
    const dialog = screen.getByRole('dialog', { name: 'Confirm Plan Change' });
    expect(dialog).toHaveTextContent('Are you sure you want to switch to the Free plan?');
    expect(dialog).not.toHaveTextContent('charged');
    await userEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    await userEvent.click(plan('pro').getByRole('button', { name: 'Upgrade' }));
    expect(screen.getByRole('dialog')).toHaveTextContent(
      'Are you sure you want to switch to the Pro plan? You will be charged $39.99/month.',
    );
    expect(fake.calls('change_plan')).toEqual([]);
  });

  it('Confirm changes the plan and the marks follow', async () => {
    await open();
    await userEvent.click(plan('pro').getByRole('button', { name: 'Upgrade' }));
    await userEvent.click(screen.getByRole('button', { name: 'Confirm' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(fake.calls('change_plan')).toEqual([['change_plan', { planId: 'pro' }]]);
    expect(plan('pro').getByText('Current')).toBeInTheDocument();
    expect(plan('free').getByRole('button', { name: 'Downgrade' })).toBeEnabled();
  });

  it('a refused change shows the fixed text beside the plan chosen, keeps the plan and closes the dialog', async () => {
    change = () => Promise.reject({ code: 'AUTH_ERROR', message: 'Auth error: Not signed in' });
    await open();
    await userEvent.click(plan('pro').getByRole('button', { name: 'Upgrade' }));
    await userEvent.click(screen.getByRole('button', { name: 'Confirm' }));
    expect(await plan('pro').findByRole('alert')).toHaveTextContent('Failed to change plan.');
    expect(screen.getAllByRole('alert')).toHaveLength(1);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(plan('free').getByText('Current')).toBeInTheDocument();
  });
});
