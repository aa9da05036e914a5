import { Card, ProgressBar } from '../../components/ui';
import type { UsageStats } from '../../services/subscriptionService';

/** A share in percent; nothing against a limit of 0. */
function share(used: number, limit: number): number {
  return limit > 0 ? (used / limit) * 100 : 0;
}

function Row({ label, figures, bar }: { label: string; figures: string; bar?: number }) {
  return (
    <div data-usage={label}>
      <div className="flex justify-between text-sm">
        <span className="text-text-secondary">{label}</span>
        <span className="text-text-primary">{figures}</span>
      </div>
      {bar !== undefined && <ProgressBar className="mt-2" percentage={bar} showLabel={false} />}
    </div>
  );
}

const limited = (limit: number | null): limit is number => limit !== null && limit !== 0;

export function UsageCard({ usage }: { usage: UsageStats }) {
  const u = usage;
  const of = (limit: number | null) => (limited(limit) ? ` / ${limit.toLocaleString()}` : ' (unlimited)');
  return (
    <Card className="p-5 space-y-4">
      <h2 className="text-sm font-medium text-text-primary">Usage This Month</h2>
      <Row
        label="Messages"
        figures={`${u.messagesThisMonth.toLocaleString()}${of(u.messageLimit)}`}
        bar={limited(u.messageLimit) ? share(u.messagesThisMonth, u.messageLimit) : undefined}
      />
      <Row
        label="Models Installed"
        figures={`${u.modelsInstalled}${limited(u.modelLimit) ? ` / ${u.modelLimit}` : ' (unlimited)'}`}
      />
      <Row
        label="Storage"
        figures={`${u.storageUsedGB.toFixed(1)} GB / ${String(u.storageLimitGB)} GB`}
        bar={share(u.storageUsedGB, u.storageLimitGB)}
      />
    </Card>
  );
}
