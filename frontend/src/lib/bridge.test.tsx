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

  it('sends the command at once, and the listeners it reaches were registered before it', async () => {
    // The shell takes calls in the order they are sent: a listen request registers the
    // listener when it arrives, though its reply comes later; here the command emits its
    // event the moment it arrives, while no listen reply has been given yet.
    const registered = new Map<number, string>();
    const answers: Array<() => void> = [];
    let next = 1;
    const { callbacks } = installFakeIpc({
      'plugin:event|listen': (args) => {
        const id = next++;
        registered.set(args.handler as number, args.event as string);
        return new Promise<number>((answer) => answers.push(() => answer(id)));
      },
      'plugin:event|unlisten': () => null,
      send_chat_message: () => {
        for (const [handler, event] of registered) callbacks.get(handler)?.({ event, id: 0, payload: `${event} at the send` });
        return { id: 'c' };
      },
    });
    const seen: unknown[] = [];
    const follow = (e: { payload: unknown }) => seen.push(e.payload);
    const reply = callWithEvents(
      [
        ['chat-skill-pack', follow],
        ['chat-token', follow],
      ],
      () => invoke('send_chat_message', { message: 'hi' }),
    );
    expect(seen).toEqual(['chat-skill-pack at the send', 'chat-token at the send']);
    let settled = false;
    void reply.finally(() => (settled = true));
    await new Promise((r) => setTimeout(r, 0));
    expect(settled).toBe(false);
    for (const answer of answers) answer();
    await expect(reply).resolves.toEqual({ id: 'c' });
  });

  it('a refused subscription fails the operation once the command has returned, releasing the others', async () => {
    let finish!: (value: unknown) => void;
    const { calls } = installFakeIpc({
      'plugin:event|listen': (args) => {
        if (args.event === 'chat-skill-pack') throw 'event.listen not allowed';
        return 4;
      },
      'plugin:event|unlisten': () => null,
      send_chat_message: () => new Promise((resolve) => (finish = resolve)),
    });
    let failed = false;
    const reply = callWithEvents(
      [
        ['chat-token', () => undefined],
        ['chat-skill-pack', () => undefined],
      ],
      () => invoke('send_chat_message'),
    ).catch((reason) => {
      failed = true;
      return reason;
    });
    await new Promise((r) => setTimeout(r, 0));
    expect(calls('send_chat_message')).toHaveLength(1);
    expect(failed).toBe(false);
    finish({ id: 'c' });
    await expect(reply).resolves.toBe('event.listen not allowed');
    await eventually(() => expect(calls('plugin:event|unlisten')).toEqual([['plugin:event|unlisten', { event: 'chat-token', eventId: 4 }]]));
  });
});
