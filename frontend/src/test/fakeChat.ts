import { act } from '@testing-library/react';
import type { Conversation } from '../services/chatService';
import { installFakeIpc } from './fakeIpc';

type Handler = (args: Record<string, unknown>) => unknown;

/**
 * The fake IPC with the event plug-in: `emit` delivers an event to its live
 * listeners, `live` names the events listened to now.
 */
export function installChatIpc(handlers: Record<string, Handler>) {
  const listeners = new Map<number, { event: string; handler: number }>();
  let nextEvent = 1;
  /** Events whose listen request the shell refuses. */
  const refused = new Set<string>();
  const fake = installFakeIpc({
    ...handlers,
    'plugin:event|listen': (args) => {
      if (refused.has(args.event as string)) throw 'event.listen not allowed';
      const id = nextEvent++;
      listeners.set(id, { event: args.event as string, handler: args.handler as number });
      return id;
    },
    'plugin:event|unlisten': (args) => listeners.delete(args.eventId as number),
  });
  const emit = (event: string, payload: unknown) =>
    act(() => {
      for (const [id, l] of listeners) {
        if (l.event === event) fake.callbacks.get(l.handler)?.({ event, id, payload });
      }
    });
  const live = () => [...listeners.values()].map((l) => l.event).sort();
  return { ...fake, emit, live, refused };
}

export function conversation(id: string, messages: Array<[string, string]>, extra: Partial<Conversation> = {}): Conversation {
  return {
    id,
    title: messages[0]?.[1] ?? '',
    modelId: 'm-1',
    createdAt: '2030-01-01T00:00:00Z',
    updatedAt: '2030-01-01T00:00:00Z',
    messages: messages.map(([role, content], i) => ({
      id: `${id}-${i}`,
      role: role as 'user' | 'assistant',
      content,
      timestamp: '2030-01-01T00:00:00Z',
      modelId: 'm-1',
    })),
    ...extra,
  };
}
