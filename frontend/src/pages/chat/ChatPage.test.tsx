import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { InstalledModel } from '../../services/modelService';
import { useChatStore } from '../../stores/chatStore';
import { useModelsStore } from '../../stores/modelsStore';
import { conversation, installChatIpc } from '../../test/fakeChat';
import { setWindowWidth } from '../../test/renderApp';
import { relativeDay } from '../../components/chat/relativeDay';
import { ChatPage } from './ChatPage';

type Handler = (args: Record<string, unknown>) => unknown;
let replies: Record<string, Handler>;
let fake: ReturnType<typeof installChatIpc>;

const model = (id: string, name: string) => ({ id, name }) as InstalledModel;
const RECENT = [
  { id: 'c-1', title: 'First chat', modelId: 'm-2', createdAt: '', updatedAt: new Date().toISOString() },
  { id: 'c-2', title: 'Second chat', modelId: 'm-1', createdAt: '', updatedAt: new Date().toISOString() },
];

beforeEach(() => {
  setWindowWidth(1200);
  useChatStore.setState({ conversations: [], activeConversationId: null, selectedModelId: null, isLoading: false, isReplying: false });
  useModelsStore.setState({ models: [], installedModels: [], runtime: null });
  replies = {
    list_models: () => [],
    list_installed_models: () => [model('m-1', 'Llama Small'), model('m-2', 'Qwen Coder')],
    get_conversations: () => [],
    switch_model: () => null,
    delete_conversation: () => null,
    get_runtime_status: () => runtime('stopped', null),
  };
  fake = installChatIpc(
    Object.fromEntries(
      ['list_models', 'list_installed_models', 'get_conversations', 'get_conversation', 'switch_model',
        'send_chat_message', 'delete_conversation', 'enhance_prompt', 'get_runtime_status'].map((cmd) => [cmd, (a: Record<string, unknown>) => replies[cmd](a)]),
    ),
  );
});

const picker = () => screen.getByRole('button', { name: /^Select AI model: / });
const runtime = (status: string, activeModelId: string | null, error: string | null = null) =>
  ({ status, pid: null, port: null, activeModelId, startedAt: null, error });
const input = () => screen.getByLabelText('Chat message input');

describe('the model picker', () => {
  it('without installed models leaves nothing to pick and the input disabled', async () => {
    replies.list_installed_models = () => [];
    render(<ChatPage />);
    await waitFor(() => expect(fake.calls('list_installed_models')).toHaveLength(1));
    expect(picker()).toHaveTextContent('Select a model');
    expect(input()).toBeDisabled();
    expect(input()).toHaveAttribute('placeholder', 'Select a model to start...');
    expect(screen.getByText('Select a model and start chatting.')).toBeInTheDocument();
    await userEvent.click(picker());
    expect(within(screen.getByRole('listbox', { name: 'Available models' })).getByText(
      'No models installed. Go to Models to download one.',
    )).toBeInTheDocument();
  });

  it('selects the first installed model without a switch; only another pick switches', async () => {
    render(<ChatPage />);
    await waitFor(() => expect(picker()).toHaveTextContent('Llama Small'));
    expect(useChatStore.getState().selectedModelId).toBe('m-1');
    expect(screen.getByText('Start a conversation by typing a message below.')).toBeInTheDocument();
    expect(input()).toHaveAttribute('placeholder', 'Message tavrel...');

    await userEvent.click(picker());
    expect(picker()).toHaveAttribute('aria-expanded', 'true');
    await userEvent.click(screen.getByRole('option', { name: 'Llama Small', selected: true }));
    expect(fake.calls('switch_model')).toHaveLength(0);
    await userEvent.click(picker());
    await userEvent.click(screen.getByRole('option', { name: 'Qwen Coder' }));
    expect(picker()).toHaveTextContent('Qwen Coder');
    expect(screen.queryByRole('listbox')).not.toBeInTheDocument();
    await waitFor(() => expect(fake.calls('switch_model')).toEqual([['switch_model', { modelId: 'm-2' }]]));
  });

  it('a pick that cannot be started says why under the picker', async () => {
    replies.switch_model = () => {
      replies.get_runtime_status = () => runtime('error', 'm-2', 'llama-server exited with status 1');
      throw { code: 'RUNTIME_ERROR', message: 'Runtime error: Model failed to load. It may be too large for your hardware.' };
    };
    render(<ChatPage />);
    await waitFor(() => expect(picker()).toHaveTextContent('Llama Small'));
    await userEvent.click(picker());
    await userEvent.click(screen.getByRole('option', { name: 'Qwen Coder' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'Runtime error: Model failed to load. It may be too large for your hardware. (llama-server exited with status 1)',
    );
  });

  it('names the button by what it shows', async () => {
    render(<ChatPage />);
    await waitFor(() => expect(picker()).toHaveAccessibleName('Select AI model: Llama Small'));
  });

  it('is driven by the keyboard: arrows move, Enter picks, Escape closes; the focus comes back to the button', async () => {
    render(<ChatPage />);
    await waitFor(() => expect(picker()).toHaveTextContent('Llama Small'));
    picker().focus();
    await userEvent.keyboard('{ArrowDown}');
    expect(screen.getByRole('option', { name: 'Llama Small' })).toHaveFocus();
    await userEvent.keyboard('{ArrowDown}');
    expect(screen.getByRole('option', { name: 'Qwen Coder' })).toHaveFocus();
    await userEvent.keyboard('{ArrowDown}');
    expect(screen.getByRole('option', { name: 'Llama Small' })).toHaveFocus();
    await userEvent.keyboard('{End}{Enter}');
    expect(screen.queryByRole('listbox')).not.toBeInTheDocument();
    expect(picker()).toHaveTextContent('Qwen Coder');
    expect(picker()).toHaveFocus();
    await userEvent.keyboard('{Enter}');
    expect(screen.getByRole('option', { name: 'Qwen Coder', selected: true })).toHaveFocus();
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('listbox')).not.toBeInTheDocument();
    expect(picker()).toHaveFocus();
    await waitFor(() => expect(fake.calls('switch_model')).toEqual([['switch_model', { modelId: 'm-2' }]]));
  });

  it('closes on Escape and on a press outside', async () => {
    render(<ChatPage />);
    await userEvent.click(picker());
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('listbox')).not.toBeInTheDocument();
    await userEvent.click(picker());
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole('listbox')).not.toBeInTheDocument();
  });
});

describe('the message box', () => {
  beforeEach(() => useChatStore.setState({ selectedModelId: 'm-1' }));

  it('Enter sends the trimmed text, Shift+Enter adds a line, spaces send nothing', async () => {
    replies.send_chat_message = () => new Promise(() => undefined);
    render(<ChatPage />);
    await userEvent.type(input(), '   {Enter}');
    expect(input()).toHaveValue('   ');
    await userEvent.clear(input());
    await userEvent.type(input(), ' line one{Shift>}{Enter}{/Shift}line two {Enter}');
    expect(input()).toHaveValue('');
    await waitFor(() => expect(fake.calls('send_chat_message')).toHaveLength(1));
    expect(fake.calls('send_chat_message')[0][1]).toMatchObject({ message: 'line one\nline two' });
  });

  it.each([['ab', true], ['  abc ', false]])('enhancing "%s" is disabled: %s', async (text, off) => {
    render(<ChatPage />);
    await userEvent.type(input(), text);
    expect(screen.getByRole('button', { name: 'Enhance prompt' }))[off ? 'toBeDisabled' : 'toBeEnabled']();
  });

  it('an enhanced prompt replaces the text; a failure leaves it', async () => {
    replies.enhance_prompt = () => 'A better prompt';
    render(<ChatPage />);
    await userEvent.type(input(), 'do it');
    await userEvent.click(screen.getByRole('button', { name: 'Enhance prompt' }));
    await waitFor(() => expect(input()).toHaveValue('A better prompt'));
    expect(fake.calls('enhance_prompt')[0][1]).toEqual({ prompt: 'do it', modelId: 'm-1' });
    replies.enhance_prompt = () => {
      throw { code: 'RUNTIME_NOT_RUNNING', message: 'Runtime not running' };
    };
    await userEvent.click(screen.getByRole('button', { name: 'Enhance prompt' }));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Enhance prompt' })).toBeEnabled());
    expect(input()).toHaveValue('A better prompt');
    expect(screen.queryByText(/Runtime not running/)).not.toBeInTheDocument();
  });

  it('shows the typing indicator until the first token, then the reply as it grows', async () => {
    let finish!: (v: unknown) => void;
    replies.send_chat_message = () => new Promise((r) => (finish = r));
    render(<ChatPage />);
    await userEvent.type(input(), 'Hello{Enter}');
    expect(screen.getByRole('status', { name: 'AI is generating a response' })).toBeInTheDocument();
    // The box stays usable and keeps the focus while the reply is pending.
    expect(input()).toBeEnabled();
    expect(input()).toHaveFocus();
    // The question and the typing indicator; the empty reply is not drawn.
    expect(screen.getAllByRole('listitem')).toHaveLength(2);
    await waitFor(() => expect(fake.live()).toEqual(['chat-skill-pack', 'chat-token', 'runtime_status_changed']));
    fake.emit('chat-skill-pack', { conversationId: 'c', skillPackName: 'Coder' });
    fake.emit('chat-token', { conversationId: 'c', token: 'Hi', fullContent: 'Hi **there**' });
    expect(screen.queryByRole('status', { name: 'AI is generating a response' })).not.toBeInTheDocument();
    expect(screen.getByText('there').tagName).toBe('STRONG');
    expect(screen.getByText('Using Coder')).toBeInTheDocument();
    expect(input()).toBeEnabled();
    await act(async () => finish(conversation('c-9', [['user', 'Hello'], ['assistant', 'Hi there']])));
    expect(screen.getByText('Hi there')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Start new chat' }));
    expect(screen.getByText('How can I help you today?')).toBeVisible();
  });

  // WebKit's CPU rendering draws the whole list or page again for an element of the list
  // taken away or one put in place of another; a first send and its first token change only
  // what they add.
  it('keeps the list, the welcome, the row of New Chat and the reply\'s row in place over a first send and its first token', async () => {
    let finish!: (v: unknown) => void;
    replies.send_chat_message = () => new Promise((r) => (finish = r));
    render(<ChatPage />);
    const list = screen.getByRole('list', { name: 'Chat messages' });
    const newChatRow = screen.getByText('+ New Chat').parentElement;
    const welcome = screen.getByText('How can I help you today?');
    expect(welcome).toBeVisible();
    await userEvent.type(input(), 'Hello{Enter}');
    // The welcome is hidden in its place, out of the accessibility tree.
    expect(welcome).not.toBeVisible();
    expect(screen.queryByRole('heading', { name: 'How can I help you today?' })).not.toBeInTheDocument();
    expect(screen.getByRole('list', { name: 'Chat messages' })).toBe(list);
    expect(screen.getByText('+ New Chat').parentElement).toBe(newChatRow);
    const waiting = screen.getByRole('status', { name: 'AI is generating a response' }).closest('[role=listitem]');
    await waitFor(() => expect(fake.live()).toEqual(['chat-skill-pack', 'chat-token', 'runtime_status_changed']));
    fake.emit('chat-token', { conversationId: 'c', token: 'Hi', fullContent: 'Hi' });
    expect(screen.getByText('Hi').closest('[role=listitem]')).toBe(waiting);
    await act(async () => finish(conversation('c-9', [['user', 'Hello'], ['assistant', 'Hi']])));
  });

  it('keeps the focus in the message box over a send with the button and its reply', async () => {
    let finish!: (v: unknown) => void;
    replies.send_chat_message = () => new Promise((r) => (finish = r));
    render(<ChatPage />);
    await userEvent.type(input(), 'Hello');
    await userEvent.click(screen.getByRole('button', { name: 'Send message' }));
    expect(input()).toHaveFocus();
    await waitFor(() => expect(fake.live()).toEqual(['chat-skill-pack', 'chat-token', 'runtime_status_changed']));
    fake.emit('chat-token', { conversationId: 'c', token: 'Hi', fullContent: 'Hi' });
    input().blur();
    await act(async () => finish(conversation('c-9', [['user', 'Hello'], ['assistant', 'Hi']])));
    expect(input()).toHaveFocus();
  });

  it('a failed send shows the fixed reply and not the empty placeholder', async () => {
    replies.send_chat_message = () => {
      throw { code: 'RUNTIME_ERROR', message: 'Runtime error: Runtime is not running. Please start the runtime first.' };
    };
    render(<ChatPage />);
    await userEvent.type(input(), 'Hello{Enter}');
    expect(
      await screen.findByText('Sorry, I was unable to process your message. Please make sure the runtime is running.'),
    ).toBeInTheDocument();
    expect(screen.getAllByRole('listitem')).toHaveLength(2);
  });

  it('a send while scrolled up brings the list to the end', async () => {
    const scroll = vi.fn();
    Element.prototype.scrollIntoView = scroll;
    replies.send_chat_message = () => new Promise(() => undefined);
    const old = conversation('c-1', [['user', 'q1'], ['assistant', 'a1'], ['user', 'q2'], ['assistant', 'a2']]);
    useChatStore.setState({ conversations: [{ ...old }], activeConversationId: 'c-1' });
    render(<ChatPage />);
    const list = screen.getByRole('list', { name: 'Chat messages' });
    Object.defineProperty(list, 'scrollHeight', { configurable: true, value: 2000 });
    Object.defineProperty(list, 'clientHeight', { configurable: true, value: 400 });
    Object.defineProperty(list, 'scrollTop', { configurable: true, value: 100 });
    fireEvent.scroll(list);
    scroll.mockClear();
    await userEvent.type(input(), 'Next question{Enter}');
    expect(screen.getByText('Next question')).toBeInTheDocument();
    expect(scroll).toHaveBeenCalled();
  });

  it('a second send while a reply streams is refused with the reason; the chat keeps both exchanges', async () => {
    const finishes: Array<(v: unknown) => void> = [];
    replies.send_chat_message = () => new Promise((r) => finishes.push(r));
    render(<ChatPage />);
    await userEvent.type(input(), 'First{Enter}');
    await waitFor(() => expect(fake.live()).toEqual(['chat-skill-pack', 'chat-token', 'runtime_status_changed']));
    fake.emit('chat-token', { conversationId: 'c-1', token: 'Ans', fullContent: 'Answer one' });
    expect(input()).toBeEnabled();
    await userEvent.type(input(), 'Second{Enter}');
    expect(input()).toHaveValue('Second');
    expect(screen.getByText('Wait for the reply to finish before sending another message.')).toBeInTheDocument();
    expect(fake.calls('send_chat_message')).toHaveLength(1);

    await act(async () => finishes[0](conversation('c-1', [['user', 'First'], ['assistant', 'Answer one']])));
    expect(screen.queryByText('Wait for the reply to finish before sending another message.')).not.toBeInTheDocument();
    await userEvent.type(input(), '{Enter}');
    await waitFor(() => expect(fake.calls('send_chat_message')).toHaveLength(2));
    expect(fake.calls('send_chat_message')[1][1]).toEqual({ message: 'Second', modelId: 'm-1', conversationId: 'c-1' });
    await act(async () =>
      finishes[1](conversation('c-1', [['user', 'First'], ['assistant', 'Answer one'], ['user', 'Second'], ['assistant', 'Two']])),
    );
    expect(screen.getAllByRole('listitem').map((item) => item.textContent)).toEqual([
      'UYouFirst', 'TavrelAnswer one', 'UYouSecond', 'TavrelTwo',
    ]);
    expect(useChatStore.getState().conversations.map((e) => e.id)).toEqual(['c-1']);
  });

  it.each([
    ['while composing', { isComposing: true }],
    ['on the composition key code', { keyCode: 229 }],
  ])('Enter %s does not send', async (_name, init) => {
    replies.send_chat_message = () => new Promise(() => undefined);
    render(<ChatPage />);
    await userEvent.type(input(), 'かな');
    fireEvent.keyDown(input(), { key: 'Enter', ...init });
    expect(input()).toHaveValue('かな');
    expect(fake.calls('send_chat_message')).toHaveLength(0);
  });

  it('a user message is never read as Markdown', async () => {
    replies.send_chat_message = () => new Promise(() => undefined);
    render(<ChatPage />);
    await userEvent.type(input(), '**bold** <i>x</i>{Enter}');
    expect(screen.getByText('**bold** <i>x</i>')).toBeInTheDocument();
  });
});

describe('recent conversations', () => {
  beforeEach(() => {
    replies.get_conversations = () => RECENT;
  });

  it('loads a picked conversation and selects its model without a switch', async () => {
    replies.get_conversation = () => conversation('c-1', [['user', 'Old question']], { modelId: 'm-gone' });
    render(<ChatPage />);
    await userEvent.click(await screen.findByRole('button', { name: /First chat/ }));
    expect(await screen.findByText('Old question')).toBeInTheDocument();
    expect(useChatStore.getState().selectedModelId).toBe('m-gone');
    expect(picker()).toHaveTextContent('Select a model');
    expect(input()).toBeEnabled();
    expect(fake.calls('switch_model')).toHaveLength(0);
  });

  it('keeps showing the model the runtime serves over a conversation stored under another', async () => {
    replies.get_runtime_status = () => runtime('running', 'm-2');
    replies.get_conversation = () => conversation('c-1', [['user', 'Old question']], { modelId: 'm-1' });
    render(<ChatPage />);
    await waitFor(() => expect(picker()).toHaveTextContent('Qwen Coder'));
    await userEvent.click(await screen.findByRole('button', { name: /First chat/ }));
    expect(await screen.findByText('Old question')).toBeInTheDocument();
    expect(picker()).toHaveTextContent('Qwen Coder');
    expect(fake.calls('switch_model')).toHaveLength(0);
  });

  it('deletes from the wide panel without loading', async () => {
    render(<ChatPage />);
    const panel = await screen.findByRole('navigation', { name: 'Recent Chats' });
    fireEvent.mouseEnter(panel);
    const row = screen.getByRole('button', { name: /Second chat/ }).parentElement!;
    await userEvent.click(within(row).getByRole('button', { name: 'Delete chat' }));
    await waitFor(() => expect(fake.calls('delete_conversation')).toEqual([['delete_conversation', { conversationId: 'c-2' }]]));
    expect(fake.calls('get_conversation')).toHaveLength(0);
  });

  it('the wide panel opens to the keyboard: Tab expands it, a row offers its delete, and a deletion moves the focus on', async () => {
    render(<ChatPage />);
    const panel = await screen.findByRole('navigation', { name: 'Recent Chats' });
    const first = within(panel).getByRole('button', { name: /First chat/ });
    act(() => first.focus());
    const remove = within(first.parentElement!).getByRole('button', { name: 'Delete chat' });
    await userEvent.tab();
    expect(remove).toHaveFocus();
    await userEvent.keyboard('{Enter}');
    await waitFor(() => expect(fake.calls('delete_conversation')).toEqual([['delete_conversation', { conversationId: 'c-1' }]]));
    expect(within(panel).getByRole('button', { name: /Second chat/ })).toHaveFocus();
    await userEvent.keyboard('{Escape}');
    expect(input()).toHaveFocus();
  });

  it('the narrow panel takes the focus as it opens and gives it back to its button on Escape', async () => {
    setWindowWidth(899);
    render(<ChatPage />);
    const toggle = await screen.findByRole('button', { name: 'Toggle chat history' });
    await userEvent.click(toggle);
    expect(screen.getByRole('button', { name: /First chat/ })).toHaveFocus();
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('button', { name: /First chat/ })).not.toBeInTheDocument();
    expect(toggle).toHaveFocus();
  });

  it('below 900 px offers a clock button and a panel without deletion; widening switches back', async () => {
    setWindowWidth(899);
    render(<ChatPage />);
    await userEvent.click(await screen.findByRole('button', { name: 'Toggle chat history' }));
    expect(screen.getByRole('button', { name: /First chat/ })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Delete chat' })).not.toBeInTheDocument();
    await userEvent.click(screen.getByTestId('recent-dim'));
    expect(screen.queryByRole('button', { name: /First chat/ })).not.toBeInTheDocument();
    act(() => setWindowWidth(900));
    expect(screen.getByRole('navigation', { name: 'Recent Chats' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Toggle chat history' })).not.toBeInTheDocument();
  });
});

describe('relativeDay', () => {
  const now = Date.parse('2030-06-15T12:00:00Z');
  const ago = (hours: number) => new Date(now - hours * 3_600_000).toISOString();
  it.each([
    [ago(23), 'Today'],
    [ago(30), 'Yesterday'],
    [ago(6 * 24), '6 days ago'],
    [ago(7 * 24), new Date(ago(7 * 24)).toLocaleDateString()],
    [ago(-1), 'Today'],
  ])('%s reads "%s"', (time, label) => {
    expect(relativeDay(time, now)).toBe(label);
  });
});
