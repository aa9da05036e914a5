// Test stand-in for the interface's event module.
import { invoke } from './core-fixture.js';

export async function listen(event, handler) {
  const ipc = window.__TAVREL_IPC__;
  const handlerId = ipc.transformCallback(handler);
  let eventId;
  try {
    eventId = await invoke('plugin:event|listen', { event, handler: handlerId });
  } catch (error) {
    ipc.unregisterCallback(handlerId);
    throw error;
  }
  return async () => {
    ipc.unregisterCallback(handlerId);
    await invoke('plugin:event|unlisten', { event, eventId });
  };
}
