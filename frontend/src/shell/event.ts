import { invoke, ipcGlobal } from './core';

export interface ShellEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type EventHandler<T> = (event: ShellEvent<T>) => void;
export type UnlistenFn = () => void;

/**
 * Follows the program's events of one name. Resolves with the release
 * operation once the program has registered the listener.
 */
export async function listen<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  const ipc = ipcGlobal();
  const callbackId = ipc.transformCallback((message) => handler(message as ShellEvent<T>));
  let eventId: number;
  try {
    eventId = await invoke<number>('plugin:event|listen', {
      event,
      target: { kind: 'Any' },
      handler: callbackId,
    });
  } catch (error) {
    ipc.unregisterCallback?.(callbackId);
    throw error;
  }
  let released = false;
  return () => {
    if (released) return;
    released = true;
    ipc.unregisterCallback?.(callbackId);
    invoke('plugin:event|unlisten', { event, eventId }).catch(() => undefined);
  };
}
