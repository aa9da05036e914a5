import { vi } from 'vitest';

/**
 * Waits until `check` passes. The bound, far above vi.waitFor's own second, only runs out
 * when something is wrong: two busy cores may take many times the usual time.
 */
export const eventually = (check: () => void) => vi.waitFor(check, { timeout: 60_000 });
