import { render } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { eventually } from '../test/eventually';
import { installFakeIpc } from '../test/fakeIpc';
import { invoke } from '../shell/core';
import { callWithEvents } from './bridge';
import { useShellEvent } from './useShellEvent';

function Follower({ onEvent }: { onEvent: (payload: unknown) => void }) {
  useShellEvent<unknown>(true, 'model-progress', (e) => onEvent(e.payload));
  return null;
}

describe('lifetime subscriptions', () => {
  it('delivers events while mounted and releases on unmount', async () => {
    const { calls, callbacks } = installFakeIpc({ 'plugin:event|listen': () => 3, 'plugin:event|unlisten': () => null });
    const seen: unknown[] = [];
    const view = render(<Follower onEvent={(p) => seen.push(p)} />);
    await eventually(() => expect(callbacks.size).toBe(1));
    const [deliver] = callbacks.values();
    deliver({ event: 'model-progress', id: 3, payload: 10 });
    view.unmount();
    deliver({ event: 'model-progress', id: 3, payload: 20 });
    expect(seen).toEqual([10]);
    await eventually(() => expect(calls('plugin:event|unlisten')).toHaveLength(1));
  });

  it('releases at once a subscription that completes after the unmount', async () => {
    let answer!: (id: number) => void;
    const { calls, callbacks } = installFakeIpc({
      'plugin:event|listen': () => new Promise<number>((r) => (answer = r)),
      'plugin:event|unlisten': () => null,
    });
    const view = render(<Follower onEvent={() => undefined} />);
    await eventually(() => expect(calls('plugin:event|listen')).toHaveLength(1));
    view.unmount();
    answer(9);
    await eventually(() => expect(calls('plugin:event|unlisten')).toEqual([['plugin:event|unlisten', { event: 'model-progress', eventId: 9 }]]));
    expect(callbacks.size).toBe(0);
  });

  it('ignores a refused subscription', async () => {
    const { calls } = installFakeIpc({});
    const onEvent = vi.fn();
    expect(() => render(<Follower onEvent={onEvent} />)).not.toThrow();
    await eventually(() => expect(calls('plugin:event|listen')).toHaveLength(1));
    // One turn of the event loop settles the refusal (one left unhandled fails the run).
    await new Promise((r) => setTimeout(r, 0));
    expect(onEvent).not.toHaveBeenCalled();
  });
});

describe('per-command subscriptions', () => {
  it('subscribes before the command and releases after its reply', async () => {
    const order: string[] = [];
    const { ipc } = installFakeIpc({
      'plugin:event|listen': (args) => (order.push(`listen ${args.event}`), 1),
      'plugin:event|unlisten': (args) => (order.push(`unlisten ${args.event}`), null),
      send_chat_message: () => (order.push('send'), { id: 'c' }),
    });
    const reply = await callWithEvents(
      [
        ['chat-token', () => undefined],
        ['chat-stream-done', () => undefined],
      ],
      () => invoke('send_chat_message', { message: 'hi' }),
    );
    expect(reply).toEqual({ id: 'c' });
    await eventually(() => expect(order).toHaveLength(5));
    expect(order).toEqual(['listen chat-token', 'listen chat-stream-done', 'send', 'unlisten chat-token', 'unlisten chat-stream-done']);
    expect(ipc.invoke).toHaveBeenCalledTimes(5);
  });

  it('fails the operation when a subscription is refused, without running the command', async () => {
    const { calls } = installFakeIpc({ send_chat_message: () => null });
    const run = vi.fn(() => invoke('send_chat_message'));
    await expect(callWithEvents([['chat-token', () => undefined]], run)).rejects.toBe('Command plugin:event|listen not found');
    expect(run).not.toHaveBeenCalled();
    expect(calls('send_chat_message')).toHaveLength(0);
  });
});
