import type { CommandArgs } from '../shell/core';
import type { EventHandler, UnlistenFn } from '../shell/event';
import type {} from '../shell/ipc';

export type { EventHandler, UnlistenFn, ShellEvent } from '../shell/event';

/**
 * True inside the desktop shell. Modules that talk to the back end read it
 * once, when they load (`const inShell = detectShell()`), and keep it.
 */
export function detectShell(): boolean {
  return typeof window !== 'undefined' && window.__TAVREL_IPC__ !== undefined;
}

/**
 * Invokes a command: loads the shell's command module on first use and
 * passes the reply, or the rejection, through unchanged.
 */
export async function call<T = unknown>(cmd: string, args: CommandArgs = {}): Promise<T> {
  const core = await import('../shell/core');
  return core.invoke<T>(cmd, args);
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
