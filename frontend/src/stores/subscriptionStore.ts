import { create } from 'zustand';
import type { PlanInfo, SubscriptionInfo, UsageStats } from '../services/subscriptionService';

export interface SubscriptionState {
  subscription: SubscriptionInfo | null;
  plans: PlanInfo[];
  usage: UsageStats | null;
  isLoading: boolean;
  error: string | null;
  setSubscription(subscription: SubscriptionInfo): void;
  setPlans(plans: PlanInfo[]): void;
  setUsage(usage: UsageStats): void;
  setLoading(isLoading: boolean): void;
  setError(error: string | null): void;
}

/** The last subscription, plans and usage, kept for the whole run. */
export const useSubscriptionStore = create<SubscriptionState>()((set) => ({
  subscription: null,
  plans: [],
  usage: null,
  isLoading: false,
  error: null,
  setSubscription: (subscription) => set({ subscription, error: null }),
  setPlans: (plans) => set({ plans }),
  setUsage: (usage) => set({ usage }),
  setLoading: (isLoading) => set({ isLoading }),
  setError: (error) => set({ error, isLoading: false }),
}));
