import { delay } from '../lib/bridge';
import { call } from './commands';

const loadedAt = Date.now();
const THIRTY_DAYS_MS = 720 * 3600_000;

export interface SubscriptionInfo {
  planId: string;
  planName: string;
  status: string;
  renewalDate: string | null;
  tier: string;
}

export interface PlanInfo {
  id: string;
  name: string;
  tier: string;
  /** Whole cents per month. */
  price: number;
  features: string[];
  modelAccess: string;
  extensionAccess: string;
}

export interface UsageStats {
  messagesThisMonth: number;
  messageLimit: number | null;
  modelsInstalled: number;
  modelLimit: number | null;
  storageUsedGB: number;
  storageLimitGB: number;
}

export interface SubscriptionService {
  getSubscription(): Promise<SubscriptionInfo>;
  getPlans(): Promise<PlanInfo[]>;
  getUsage(): Promise<UsageStats>;
  changePlan(planId: string): Promise<SubscriptionInfo>;
}

export const shellSubscriptionService: SubscriptionService = {
  getSubscription: () => call('get_subscription'),
  getPlans: () => call('get_plans'),
  getUsage: () => call('get_usage_metrics'),
  changePlan: (planId) => call('change_plan', { planId }),
};

function plan(id: string, name: string, price: number, access: string, features: string[]): PlanInfo {
  return { id, name, tier: id, price, features, modelAccess: access, extensionAccess: access };
}

export const SAMPLE_PLANS: PlanInfo[] = [
  plan('free', 'Free', 0, 'basic', ['1 model installed', '50 messages/month', '2 GB storage', 'Basic extensions']),
  plan('individual', 'Individual', 999, 'standard', [
    '3 models installed', '500 messages/month', '10 GB storage', 'Standard extensions', 'Email support',
  ]),
  plan('developer', 'Developer', 1999, 'all', [
    '10 models installed', '2,000 messages/month', '50 GB storage', 'All extensions', 'Code-focused models',
    'Priority support',
  ]),
  plan('pro', 'Pro', 3999, 'all', [
    'Unlimited models', 'Unlimited messages', '200 GB storage', 'All extensions', 'Early access to new models',
    'Dedicated support',
  ]),
  plan('enterprise', 'Enterprise', 9999, 'all', [
    'Unlimited models', 'Unlimited messages', '1 TB storage', 'All extensions', 'Custom model training',
    'Team management', 'SLA guarantee', 'Dedicated account manager',
  ]),
];

export const sampleSubscriptionService: SubscriptionService = {
  getSubscription: async () => {
    await delay(300);
    const renewalDate = new Date(loadedAt + THIRTY_DAYS_MS).toISOString();
    return { planId: 'developer', planName: 'Developer', status: 'active', renewalDate, tier: 'developer' };
  },
  getPlans: async () => {
    await delay(200);
    return SAMPLE_PLANS.map((p) => ({ ...p, features: [...p.features] }));
  },
  getUsage: async () => {
    await delay(200);
    return {
      messagesThisMonth: 342,
      messageLimit: 2000,
      modelsInstalled: 2,
      modelLimit: 10,
      storageUsedGB: 8.4,
      storageLimitGB: 50,
    };
  },
  changePlan: async (planId) => {
    const renewalDate = new Date(Date.now() + THIRTY_DAYS_MS).toISOString();
    await delay(500);
    const chosen = SAMPLE_PLANS.find((p) => p.id === planId);
    if (!chosen) throw new Error('Plan not found.');
    return { planId: chosen.id, planName: chosen.name, status: 'active', renewalDate, tier: chosen.tier };
  },
};
