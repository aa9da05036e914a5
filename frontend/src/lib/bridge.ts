import type { EventHandler, UnlistenFn } from '../shell/event';
import type { AppFacts } from '../shell/ipc';

export type { EventHandler, UnlistenFn, ShellEvent } from '../shell/event';
export type { AppFacts } from '../shell/ipc';

/** True inside the desktop shell: the entry point asks once and hands the answer to the services. */
export function detectShell(): boolean {
  return typeof window !== 'undefined' && window.__TAVREL_IPC__ !== undefined;
}

/** The facts the desktop shell hands the page with its IPC global. */
export function shellFacts(): AppFacts {
  const ipc = window.__TAVREL_IPC__;
  if (!ipc) throw new Error('The desktop shell is not available');
  return ipc.app;
}

/** Subscribes to one event; resolves with the release operation. */
export async function subscribe<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  const events = await import('../shell/event');
  return events.listen<T>(event, handler);
}

/**
 * Runs one command while following the events that report its progress:
 * subscribes first (a failed subscription fails the operation), then
 * invokes, and releases every subscription once the reply has arrived.
 */
export async function callWithEvents<T>(
  subscriptions: Array<[string, EventHandler<unknown>]>,
  run: () => Promise<T>,
): Promise<T> {
  const releases: UnlistenFn[] = [];
  try {
    for (const [event, handler] of subscriptions) {
      releases.push(await subscribe(event, handler));
    }
    return await run();
  } finally {
    for (const release of releases) release();
  }
}

/** Waits `ms` milliseconds (sample implementations). */
export function delay(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
