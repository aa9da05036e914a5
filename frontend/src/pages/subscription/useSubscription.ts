import { failureText } from '../../services/failureText';
import { services } from '../../services/services';
import { useSubscriptionStore } from '../../stores/subscriptionStore';

const store = () => useSubscriptionStore.getState();

export function useSubscription() {
  const subscription = useSubscriptionStore((s) => s.subscription);
  const plans = useSubscriptionStore((s) => s.plans);
  const usage = useSubscriptionStore((s) => s.usage);
  const isLoading = useSubscriptionStore((s) => s.isLoading);
  const error = useSubscriptionStore((s) => s.error);
  const isExpired = subscription?.status === 'expired';
  return { subscription, plans, usage, isLoading, error, isExpired, fetchSubscription, changePlan };
}

/** All three or none: a failure of any keeps what was shown before. */
export async function fetchSubscription() {
  store().setError(null);
  store().setLoading(true);
  try {
    const [subscription, plans, usage] = await Promise.all([
      services().subscription.getSubscription(),
      services().subscription.getPlans(),
      services().subscription.getUsage(),
    ]);
    store().setSubscription(subscription);
    store().setPlans(plans);
    store().setUsage(usage);
  } catch (rejection) {
    store().setError(failureText(rejection, 'Failed to load subscription info.'));
  } finally {
    store().setLoading(false);
  }
}

export async function changePlan(planId: string) {
  store().setError(null);
  store().setLoading(true);
  try {
    store().setSubscription(await services().subscription.changePlan(planId));
  } catch (rejection) {
    store().setError(failureText(rejection, 'Failed to change plan.'));
  } finally {
    store().setLoading(false);
  }
}
