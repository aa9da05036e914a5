import { callWithEvents, type ShellEvent } from '../lib/bridge';
import { call } from './commands';

export interface ConversationMessage {
  id: string;
  role: 'user' | 'assistant';
  content: string;
  timestamp: string;
  modelId: string;
  skillPackUsed?: string;
}

export interface Conversation {
  id: string;
  title: string;
  modelId: string;
  createdAt: string;
  updatedAt: string;
  messages: ConversationMessage[];
  skillPackUsed?: string;
}

export interface ConversationSummary {
  id: string;
  title: string;
  modelId: string;
  createdAt: string;
  updatedAt: string;
}

export interface ChatTokenPayload {
  conversationId: string;
  token: string;
  fullContent: string;
}

export interface ChatSkillPackPayload {
  conversationId: string;
  skillPackName: string;
}

export interface StreamHandlers {
  /** The whole reply received so far. */
  onContent(fullContent: string): void;
  onSkillPack(name: string): void;
}

export interface SendArgs {
  message: string;
  modelId: string;
  /** Left out for a new conversation. */
  conversationId?: string;
}

/** The chat commands of the program; callers check `services().inShell` first. */
export const chatService = {
  /**
   * Sends one message and follows its streamed reply. Both events are
   * followed before the command goes out and released when it returns; a
   * failed subscription fails the send.
   */
  sendMessage(args: SendArgs, handlers: StreamHandlers): Promise<Conversation> {
    return callWithEvents<Conversation>(
      [
        ['chat-token', (e) => handlers.onContent((e as ShellEvent<ChatTokenPayload>).payload.fullContent)],
        ['chat-skill-pack', (e) => handlers.onSkillPack((e as ShellEvent<ChatSkillPackPayload>).payload.skillPackName)],
      ],
      () => call('send_chat_message', { ...args }),
    );
  },
  getConversations: () => call('get_conversations'),
  getConversation: (conversationId: string) => call('get_conversation', { conversationId }),
  deleteConversation: (conversationId: string) => call('delete_conversation', { conversationId }).then(() => undefined),
  enhancePrompt: (prompt: string, modelId: string) => call('enhance_prompt', { prompt, modelId }),
};
