import { useEffect, useState } from 'react';
import { useAlive } from '../../hooks/useAlive';
import { Button, Modal } from '../../components/ui';
import type { PlanInfo, SubscriptionInfo } from '../../services/subscriptionService';
import { ErrorAlert, PageSpinner, TINT } from '../../components/page/pageParts';
import { dollars, PlanCard } from './PlanCard';
import { UsageCard } from './UsageCard';
import { fetchSubscription, useSubscription } from './useSubscription';

const STATUS_COLOURS: Record<string, string> = { active: 'text-success', expired: 'text-error' };

function CurrentPlan({ subscription }: { subscription: SubscriptionInfo }) {
  const { status, renewalDate } = subscription;
  const colour = Object.prototype.hasOwnProperty.call(STATUS_COLOURS, status) ? STATUS_COLOURS[status] : 'text-warning';
  return (
    <div className="rounded-card border border-border bg-surface p-5">
      <div className="flex justify-between gap-4">
        <div>
          <p className="text-sm text-text-secondary">Current Plan</p>
          <p className="text-lg font-semibold text-text-primary">{subscription.planName}</p>
        </div>
        <div className="text-right">
          <p className="text-sm text-text-secondary">Status</p>
          <p className={`font-medium ${colour}`} data-testid="subscription-status">
            {status.charAt(0).toUpperCase() + status.slice(1)}
          </p>
        </div>
      </div>
      {status === 'active' && renewalDate && (
        <p className="mt-3 text-sm text-text-secondary">{`Renews on ${new Date(renewalDate).toLocaleDateString()}`}</p>
      )}
    </div>
  );
}

function ConfirmChange({ plan, busy, onCancel, onConfirm }: {
  plan: PlanInfo | undefined;
  busy: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  return (
    <Modal isOpen={plan !== undefined} onClose={onCancel} title="Confirm Plan Change">
      {plan && (
        <p className="text-sm text-text-secondary">
          Are you sure you want to switch to the <strong>{plan.name}</strong> plan?
          {plan.price > 0 && ` You will be charged ${dollars(plan.price)}/month.`}
        </p>
      )}
      <div className="mt-6 flex justify-end gap-2">
        <Button size="sm" variant="secondary" onClick={onCancel}>
          Cancel
        </Button>
        <Button size="sm" variant="primary" busy={busy} onClick={onConfirm}>
          {busy ? 'Processing...' : 'Confirm'}
        </Button>
      </div>
    </Modal>
  );
}

export function SubscriptionPage() {
  const s = useSubscription();
  const [chosenId, setChosenId] = useState<string | null>(null);
  // The plan of the last change: its failure shows beside that plan's button, where the user looks.
  const [changedId, setChangedId] = useState<string | null>(null);
  const alive = useAlive();

  useEffect(() => {
    void fetchSubscription();
  }, []);

  if (s.isLoading && !s.subscription) return <PageSpinner label="Loading subscription" />;

  const confirm = async () => {
    if (chosenId === null) return;
    setChangedId(chosenId);
    await s.changePlan(chosenId);
    if (alive()) setChosenId(null);
  };

  return (
    <div className="p-6 w-full space-y-6">
      <p className="text-text-secondary">Manage your Tavrel subscription and billing.</p>
      {s.error && changedId === null && <ErrorAlert>{s.error}</ErrorAlert>}
      {s.isExpired && (
        <div role="alert" className={`rounded-lg px-4 py-3 text-sm text-warning ${TINT.warningBox}`}>
          <strong>Subscription expired.</strong> Renew your plan to regain access to premium models and extensions.
        </div>
      )}
      {s.subscription && <CurrentPlan subscription={s.subscription} />}
      {s.usage && <UsageCard usage={s.usage} />}
      <h2 className="text-lg font-semibold text-text-primary">Available Plans</h2>
      <div className="grid grid-cols-1 sm:grid-cols-2 lg:grid-cols-3 gap-4">
        {s.plans.map((plan) => (
          <PlanCard
            key={plan.id}
            plan={plan}
            current={plan.id === s.subscription?.planId}
            busy={s.isLoading}
            onChoose={() => setChosenId(plan.id)}
            notice={s.error && plan.id === changedId ? <ErrorAlert className="mt-3">{s.error}</ErrorAlert> : undefined}
          />
        ))}
      </div>
      <ConfirmChange
        plan={chosenId === null ? undefined : s.plans.find((p) => p.id === chosenId)}
        busy={s.isLoading}
        onCancel={() => setChosenId(null)}
        onConfirm={() => void confirm()}
      />
    </div>
  );
}
