import { describe, expect, it, vi } from 'vitest';
import { invoke } from './core';
import { listen } from './event';

function installIpc() {
  const callbacks = new Map<number, (m: unknown) => void>();
  let next = 1;
  const ipc = {
    app: { version: '0.0.0', cloudBaseUrl: '' },
    invoke: vi.fn(async (cmd: string, args: Record<string, unknown>) => {
      if (cmd === 'plugin:event|listen') return 7;
      if (cmd === 'fail') throw { code: 'AUTH_ERROR', message: 'Auth error: no' };
      return { cmd, args };
    }),
    transformCallback: vi.fn((fn: (m: unknown) => void) => {
      const id = next++;
      callbacks.set(id, fn);
      return id;
    }),
    unregisterCallback: vi.fn((id: number) => callbacks.delete(id)),
  };
  window.__TAVREL_IPC__ = ipc;
  return { ipc, callbacks };
}

describe('command module', () => {
  it('drops undefined members, keeps null, and passes replies and rejections unchanged', async () => {
    const { ipc } = installIpc();
    await expect(invoke('get_conversation', { conversationId: null, modelId: undefined })).resolves.toEqual({
      cmd: 'get_conversation',
      args: { conversationId: null },
    });
    expect(Object.keys(ipc.invoke.mock.calls[0][1])).toEqual(['conversationId']);
    await expect(invoke('fail')).rejects.toEqual({ code: 'AUTH_ERROR', message: 'Auth error: no' });
  });

  it('calls a command without parameters with an empty object', async () => {
    const { ipc } = installIpc();
    await invoke('get_session');
    expect(ipc.invoke).toHaveBeenCalledWith('get_session', {});
  });
});

describe('event module', () => {
  it('listens through the event plug-in and releases once', async () => {
    const { ipc, callbacks } = installIpc();
    const seen: unknown[] = [];
    const release = await listen<number>('chat-token', (e) => seen.push(e.payload));
    const [, args] = ipc.invoke.mock.calls[0];
    expect(ipc.invoke.mock.calls[0][0]).toBe('plugin:event|listen');
    expect(args.event).toBe('chat-token');
    callbacks.get(args.handler as number)!({ event: 'chat-token', id: 7, payload: 42 });
    expect(seen).toEqual([42]);

    release();
    release();
    const unlistens = ipc.invoke.mock.calls.filter(([cmd]) => cmd === 'plugin:event|unlisten');
    expect(unlistens).toEqual([['plugin:event|unlisten', { event: 'chat-token', eventId: 7 }]]);
    expect(callbacks.size).toBe(0);
  });

  it('forgets the callback when the listen command is refused', async () => {
    const { ipc, callbacks } = installIpc();
    ipc.invoke.mockRejectedValueOnce('not allowed');
    await expect(listen('x', () => undefined)).rejects.toBe('not allowed');
    expect(callbacks.size).toBe(0);
  });
});
