import { act, renderHook, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { useChatStore } from '../../stores/chatStore';
import { conversation, installChatIpc } from '../../test/fakeChat';
import { FAILURE_REPLY, useChat } from './useChat';
import { useEnhancePrompt } from './useEnhancePrompt';

type Handler = (args: Record<string, unknown>) => unknown;
let replies: Record<string, Handler>;
let fake: ReturnType<typeof installChatIpc>;

beforeEach(() => {
  useChatStore.setState({ conversations: [], activeConversationId: null, selectedModelId: 'm-1', isLoading: false, isReplying: false });
  replies = { get_conversations: () => [] };
  fake = installChatIpc(
    Object.fromEntries(
      ['send_chat_message', 'get_conversations', 'get_conversation', 'delete_conversation', 'enhance_prompt'].map(
        (cmd) => [cmd, (args: Record<string, unknown>) => replies[cmd](args)],
      ),
    ),
  );
});

/** A send whose reply the test releases. */
function pendingSend() {
  let finish!: (value: unknown) => void;
  let fail!: (reason: unknown) => void;
  replies.send_chat_message = () =>
    new Promise((resolve, reject) => {
      finish = resolve;
      fail = reject;
    });
  return { finish: (v: unknown) => act(async () => finish(v)), fail: (r: unknown) => act(async () => fail(r)) };
}

const contents = (result: { current: ReturnType<typeof useChat> }) => result.current.messages.map((m) => [m.role, m.content]);

describe('sending', () => {
  it.each([
    ['a message of white space', '  \n ', 'm-1'],
    ['no model', 'hello', null],
  ])('%s changes nothing', async (_name, text, model) => {
    useChatStore.setState({ selectedModelId: model });
    const { result } = renderHook(() => useChat());
    await act(() => result.current.sendMessage(text));
    expect(fake.calls('send_chat_message')).toHaveLength(0);
    expect(useChatStore.getState().conversations).toEqual([]);
  });

  it('streams a first message into a new conversation and takes the stored one', async () => {
    const reply = pendingSend();
    const { result } = renderHook(() => useChat());
    let sent!: Promise<void>;
    act(() => {
      sent = result.current.sendMessage('Hi there');
    });
    expect(result.current.isLoading).toBe(true);
    expect(contents(result)).toEqual([['user', 'Hi there'], ['assistant', '']]);
    await waitFor(() => expect(fake.calls('send_chat_message')).toHaveLength(1));
    // The page names the new conversation itself, so every send of the thread lands in it.
    const id = useChatStore.getState().activeConversationId!;
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(fake.calls('send_chat_message')[0][1]).toEqual({ message: 'Hi there', modelId: 'm-1', conversationId: id });
    expect(fake.live()).toEqual(['chat-skill-pack', 'chat-token']);

    fake.emit('chat-skill-pack', { conversationId: 'x', skillPackName: 'Coder' });
    fake.emit('chat-token', { conversationId: 'x', token: 'Hel', fullContent: 'Hel' });
    expect(result.current.isLoading).toBe(false);
    fake.emit('chat-token', { conversationId: 'x', token: 'lo', fullContent: 'Hello' });
    expect(result.current.messages[1]).toMatchObject({ content: 'Hello', skillPackUsed: 'Coder' });
    expect(result.current.messages[1].id).toMatch(/^streaming-\d+$/);

    const recentBefore = fake.calls('get_conversations').length;
    replies.get_conversations = () => [{ id, title: 'Hi there' }];
    await reply.finish(conversation(id, [['user', 'Hi there'], ['assistant', 'Hello!']], { skillPackUsed: 'Coder' }));
    await act(() => sent);
    expect(fake.live()).toEqual([]);
    expect(useChatStore.getState().activeConversationId).toBe(id);
    expect(useChatStore.getState().conversations.map((e) => e.id)).toEqual([id]);
    expect(result.current.messages[1]).toMatchObject({ content: 'Hello!', skillPackUsed: 'Coder' });
    expect(result.current.messages[0].skillPackUsed).toBeUndefined();
    await waitFor(() => expect(result.current.recentChats).toEqual([{ id, title: 'Hi there' }]));
    expect(fake.calls('get_conversations').length).toBeGreaterThan(recentBefore);
  });

  it('the command goes out before the page draws the message, and the recent list waits for the reply', async () => {
    let drawnAtSend: unknown;
    const reply = pendingSend();
    const pending = replies.send_chat_message;
    const { result } = renderHook(() => useChat());
    await waitFor(() => expect(fake.calls('get_conversations')).toHaveLength(1));
    replies.send_chat_message = (args) => {
      drawnAtSend = contents(result);
      return pending(args);
    };
    let sent!: Promise<void>;
    act(() => {
      sent = result.current.sendMessage('Hi there');
    });
    expect(drawnAtSend).toEqual([]);
    expect(contents(result)).toEqual([['user', 'Hi there'], ['assistant', '']]);
    // The new conversation's id is active now; its list is fetched once the reply has ended.
    await act(() => new Promise((r) => setTimeout(r, 0)));
    expect(fake.calls('get_conversations')).toHaveLength(1);
    await reply.finish(conversation('c-1', [['user', 'Hi there'], ['assistant', 'Hello!']]));
    await act(() => sent);
    await waitFor(() => expect(fake.calls('get_conversations').length).toBeGreaterThan(1));
  });

  it('sends the stored id with the next message', async () => {
    useChatStore.setState({
      conversations: [{ id: 'c-1', messages: [], modelId: 'm-1', createdAt: 'x' }],
      activeConversationId: 'c-1',
    });
    replies.send_chat_message = () => conversation('c-1', [['user', 'again'], ['assistant', 'ok']]);
    const { result } = renderHook(() => useChat());
    await act(() => result.current.sendMessage('again'));
    expect(fake.calls('send_chat_message')[0][1]).toEqual({ message: 'again', modelId: 'm-1', conversationId: 'c-1' });
    expect(contents(result)).toEqual([['user', 'again'], ['assistant', 'ok']]);
  });

  it('a failed send keeps the partial reply, adds the failure text with its reason and releases the events', async () => {
    const reply = pendingSend();
    const { result } = renderHook(() => useChat());
    let sent!: Promise<void>;
    act(() => {
      sent = result.current.sendMessage('Hi');
    });
    await waitFor(() => expect(fake.calls('send_chat_message')).toHaveLength(1));
    fake.emit('chat-token', { conversationId: 'x', token: 'Part', fullContent: 'Part' });
    await reply.fail({ code: 'NETWORK_ERROR', message: 'Network error: Stream error: reset' });
    await act(() => sent);
    expect(contents(result)).toEqual([
      ['user', 'Hi'],
      ['assistant', 'Part'],
      ['assistant', `${FAILURE_REPLY}\n\nNetwork error: Stream error: reset`],
    ]);
    expect(result.current.isLoading).toBe(false);
    expect(fake.live()).toEqual([]);
  });

  it('a send after a failed first send goes to the same conversation', async () => {
    replies.send_chat_message = () => Promise.reject({ code: 'RUNTIME_ERROR', message: 'Runtime error: not running' });
    const { result } = renderHook(() => useChat());
    await act(() => result.current.sendMessage('First'));
    const id = useChatStore.getState().activeConversationId;
    replies.send_chat_message = (args) => conversation(args.conversationId as string, [['user', 'First'], ['user', 'Second'], ['assistant', 'ok']]);
    await act(() => result.current.sendMessage('Second'));
    expect(fake.calls('send_chat_message').map(([, args]) => args.conversationId)).toEqual([id, id]);
    expect(useChatStore.getState().conversations.map((e) => e.id)).toEqual([id]);
  });

  it('refuses a second send while a reply is in flight', async () => {
    const reply = pendingSend();
    const { result } = renderHook(() => useChat());
    let sent!: Promise<void>;
    act(() => {
      sent = result.current.sendMessage('One');
    });
    await waitFor(() => expect(fake.calls('send_chat_message')).toHaveLength(1));
    fake.emit('chat-token', { conversationId: 'x', token: 'A', fullContent: 'A' });
    expect(result.current.isReplying).toBe(true);
    await act(() => result.current.sendMessage('Two'));
    expect(fake.calls('send_chat_message')).toHaveLength(1);
    expect(contents(result)).toEqual([['user', 'One'], ['assistant', 'A']]);
    await reply.finish(conversation('c-1', [['user', 'One'], ['assistant', 'A']]));
    await act(() => sent);
    expect(result.current.isReplying).toBe(false);
  });

  it('a refused subscription fails the send, though its command went out with it', async () => {
    fake.refused.add('chat-skill-pack');
    replies.send_chat_message = () => conversation('c-1', [['user', 'Hi'], ['assistant', 'ok']]);
    const { result } = renderHook(() => useChat());
    await act(() => result.current.sendMessage('Hi'));
    expect(fake.calls('send_chat_message')).toHaveLength(1);
    const shown = contents(result);
    expect(shown.slice(0, 2)).toEqual([['user', 'Hi'], ['assistant', '']]);
    expect(shown[2][1].startsWith(FAILURE_REPLY)).toBe(true);
    expect(fake.live()).toEqual([]);
  });
});

describe('stored conversations', () => {
  it('loads one, selecting its model, and replaces a known entry in place', async () => {
    useChatStore.setState({
      conversations: [
        { id: 'c-1', messages: [], modelId: 'm-1', createdAt: 'x' },
        { id: 'c-2', messages: [], modelId: 'm-1', createdAt: 'x' },
      ],
    });
    replies.get_conversation = ({ conversationId }) =>
      conversation(conversationId as string, [['user', 'q'], ['assistant', 'a']], { modelId: 'm-9' });
    const { result } = renderHook(() => useChat());
    await act(() => result.current.loadConversation('c-1'));
    const state = useChatStore.getState();
    expect(state.conversations.map((e) => [e.id, e.messages.length])).toEqual([['c-1', 2], ['c-2', 0]]);
    expect(state).toMatchObject({ activeConversationId: 'c-1', selectedModelId: 'm-9' });
    expect(fake.calls('switch_model')).toHaveLength(0);

    replies.get_conversation = () => {
      throw { code: 'GENERIC_ERROR', message: 'Conversation not found' };
    };
    await act(() => result.current.loadConversation('gone'));
    expect(useChatStore.getState().activeConversationId).toBe('c-1');
  });

  it('deletes the active conversation, leaving none active; a failed delete changes nothing', async () => {
    useChatStore.setState({
      conversations: [
        { id: 'c-1', messages: [], modelId: 'm-1', createdAt: 'x' },
        { id: 'c-2', messages: [], modelId: 'm-1', createdAt: 'x' },
      ],
      activeConversationId: 'c-1',
    });
    replies.delete_conversation = () => null;
    const { result } = renderHook(() => useChat());
    await act(() => result.current.deleteConversation('c-2'));
    expect(useChatStore.getState()).toMatchObject({ activeConversationId: 'c-1' });
    await act(() => result.current.deleteConversation('c-1'));
    expect(useChatStore.getState()).toMatchObject({ conversations: [], activeConversationId: null });
    expect(fake.calls('delete_conversation').map(([, a]) => a)).toEqual([{ conversationId: 'c-2' }, { conversationId: 'c-1' }]);

    useChatStore.setState({ conversations: [{ id: 'c-3', messages: [], modelId: 'm-1', createdAt: 'x' }] });
    replies.delete_conversation = () => {
      throw { code: 'DATABASE_ERROR', message: 'Database error: locked' };
    };
    await act(() => result.current.deleteConversation('c-3'));
    expect(useChatStore.getState().conversations).toHaveLength(1);
  });

  it('keeps the recent list when a fetch fails', async () => {
    replies.get_conversations = () => [{ id: 'c-1' }];
    const { result } = renderHook(() => useChat());
    await waitFor(() => expect(result.current.recentChats).toEqual([{ id: 'c-1' }]));
    replies.get_conversations = () => {
      throw { code: 'DATABASE_ERROR', message: 'x' };
    };
    act(() => useChatStore.getState().startNewConversation());
    act(() => useChatStore.setState({ activeConversationId: 'other' }));
    await waitFor(() => expect(fake.calls('get_conversations').length).toBeGreaterThanOrEqual(2));
    expect(result.current.recentChats).toEqual([{ id: 'c-1' }]);
  });
});

describe('prompt enhancement', () => {
  it('returns the rewritten prompt, sent unchanged', async () => {
    replies.enhance_prompt = () => 'Better prompt';
    const { result } = renderHook(() => useEnhancePrompt());
    let out: string | null = null;
    await act(async () => {
      out = await result.current.enhancePrompt('  make it better ', 'm-1');
    });
    expect(out).toBe('Better prompt');
    expect(fake.calls('enhance_prompt')[0][1]).toEqual({ prompt: '  make it better ', modelId: 'm-1' });
    expect(result.current.isEnhancing).toBe(false);
  });

  it.each([
    [{ code: 'GENERIC_ERROR', message: 'Prompt is too short to enhance.' }, 'Enhancement failed'],
    ['shell refusal', 'Enhancement failed'],
    [new Error('boom'), 'boom'],
  ])('a failure %j yields none and the error "%s"', async (rejection, text) => {
    replies.enhance_prompt = () => {
      throw rejection;
    };
    const { result } = renderHook(() => useEnhancePrompt());
    let out: string | null = 'x';
    await act(async () => {
      out = await result.current.enhancePrompt('abc', 'm-1');
    });
    expect(out).toBeNull();
    expect(result.current).toMatchObject({ error: text, isEnhancing: false });
  });

  it.each([['   ', 'm-1'], ['abc', null]])('"%s" with model %s yields none without a call', async (prompt, model) => {
    const { result } = renderHook(() => useEnhancePrompt());
    await expect(result.current.enhancePrompt(prompt, model)).resolves.toBeNull();
    expect(fake.calls('enhance_prompt')).toHaveLength(0);
  });
});
