import { listen, type EventHandler, type UnlistenFn } from '../shell/event';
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
export function subscribe<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  return listen<T>(event, handler);
}

/**
 * Runs one command while following the events that report its progress. The
 * listen requests go out first and the command right after them, in the same
 * turn, without waiting for their replies: the shell takes calls in the order
 * they are sent, so each listener is registered before the command can emit
 * anything. Once the command and every subscription have answered, the
 * subscriptions are released; a refused subscription fails the operation
 * (the command has run by then).
 */
export async function callWithEvents<T>(
  subscriptions: Array<[string, EventHandler<unknown>]>,
  run: () => Promise<T>,
): Promise<T> {
  const subscribed = subscriptions.map(([event, handler]) => subscribe(event, handler));
  let reply: Promise<T>;
  try {
    reply = run();
  } catch (error) {
    reply = Promise.reject(error);
  }
  const [[outcome], held] = await Promise.all([Promise.allSettled([reply]), Promise.allSettled(subscribed)]);
  for (const s of held) if (s.status === 'fulfilled') s.value();
  const refused = held.find((s): s is PromiseRejectedResult => s.status === 'rejected');
  if (refused) throw refused.reason;
  if (outcome.status === 'rejected') throw outcome.reason;
  return outcome.value;
}

/** Waits `ms` milliseconds (sample implementations). */
export function delay(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
