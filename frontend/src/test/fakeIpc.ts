import { vi } from 'vitest';
import { createServices, provideServices } from '../services/services';
import type { SessionInfo } from '../types/session';

type Handler = (args: Record<string, unknown>) => unknown;

/**
 * The program's facts as the stand-in hands them over: not the development values, and a
 * loopback port nobody serves, so a page that reads the registry unstubbed goes nowhere.
 */
export const FAKE_FACTS = { version: '3.2.1', cloudBaseUrl: 'http://127.0.0.1:9' } as const;

/** Installs a stand-in for the shell's IPC global that answers from a table, and the shell's services. */
export function installFakeIpc(handlers: Record<string, Handler> = {}) {
  const callbacks = new Map<number, (message: unknown) => void>();
  let nextId = 1;
  const ipc = {
    app: FAKE_FACTS,
    invoke: vi.fn(async (cmd: string, args: Record<string, unknown>) => {
      const handler = handlers[cmd];
      if (!handler) throw `Command ${cmd} not found`;
      return handler(args);
    }),
    transformCallback: vi.fn((fn: (message: unknown) => void) => {
      const id = nextId++;
      callbacks.set(id, fn);
      return id;
    }),
    unregisterCallback: vi.fn((id: number) => {
      callbacks.delete(id);
    }),
  };
  window.__TAVREL_IPC__ = ipc;
  provideServices(createServices(true));
  return { ipc, callbacks, calls: (cmd: string) => ipc.invoke.mock.calls.filter(([c]) => c === cmd) };
}

export const SESSION: SessionInfo = {
  userId: 'u-1',
  email: 'ada@example.com',
  displayName: 'Ada',
  phone: null,
  token: 't',
  refreshToken: 'r',
  expiresAt: '2000-01-01T00:00:00+00:00',
};
