import type { ReactNode } from 'react';
import { Button, Card } from '../../components/ui';
import type { PlanInfo } from '../../services/subscriptionService';
import { CheckIcon } from '../../components/page/pageParts';

/** "$9.99" for 999 cents. */
export function dollars(cents: number): string {
  return `$${(cents / 100).toFixed(2)}`;
}

export interface PlanCardProps {
  plan: PlanInfo;
  current: boolean;
  busy: boolean;
  onChoose: () => void;
  /** Shown under the button: the outcome of a change to this plan. */
  notice?: ReactNode;
}

export function PlanCard({ plan, current, busy, onChoose, notice }: PlanCardProps) {
  return (
    <Card className={`p-5 flex flex-col ${current ? 'ring-2 ring-primary' : ''}`} data-plan={plan.id}>
      <div className="flex items-center justify-between gap-2">
        <h3 className="text-lg font-semibold text-text-primary">{plan.name}</h3>
        {current && (
          <span className="rounded-full bg-primary px-2.5 py-0.5 text-xs font-medium text-white">Current</span>
        )}
      </div>
      <p className="mt-2 text-2xl font-bold text-text-primary">{plan.price === 0 ? 'Free' : `${dollars(plan.price)}/mo`}</p>
      <ul className="mt-4 flex-1 space-y-2 text-sm text-text-secondary">
        {plan.features.map((feature, i) => (
          <li key={i} className="flex items-start gap-2">
            <CheckIcon className="mt-0.5 shrink-0 text-success" />
            <span>{feature}</span>
          </li>
        ))}
      </ul>
      {current ? (
        <Button size="md" variant="secondary" className="mt-6 w-full" disabled>
          Current Plan
        </Button>
      ) : (
        <Button size="md" variant="primary" className="mt-6 w-full" disabled={busy} onClick={onChoose}>
          {plan.price === 0 ? 'Downgrade' : 'Upgrade'}
        </Button>
      )}
      {notice}
    </Card>
  );
}
