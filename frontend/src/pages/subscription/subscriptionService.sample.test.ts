// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { sampleSubscriptionService } from '../../services/subscriptionService';

describe('the sample subscription service', () => {
  it('changes to a known plan and refuses an unknown one with its own message', async () => {
    vi.useFakeTimers({ now: new Date('2030-01-01T00:00:00Z') });
    try {
      const known = sampleSubscriptionService.changePlan('pro');
      await vi.advanceTimersByTimeAsync(500);
      await expect(known).resolves.toEqual({
        planId: 'pro',
        planName: 'Pro',
        status: 'active',
        renewalDate: '2030-01-31T00:00:00.000Z',
        tier: 'pro',
      });
      const unknown = sampleSubscriptionService.changePlan('gold');
      const settled = expect(unknown).rejects.toThrow('Plan not found.');
      await vi.advanceTimersByTimeAsync(500);
      await settled;
    } finally {
      vi.useRealTimers();
    }
  });
});
