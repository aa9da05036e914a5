import { useCallback, useEffect, useRef, useState } from 'react';
import type { ConversationMessage, ConversationSummary } from '../../services/chatService';
import { services } from '../../services/services';
import { errorText } from '../../lib/errorText';
import {
  entryOf,
  localId,
  mapMessages,
  newConversationId,
  nowIso,
  putEntry,
  useChatStore,
  type ConversationEntry,
} from '../../stores/chatStore';
import { useModelsStore } from '../../stores/modelsStore';
import { servedModelId } from '../../stores/modelSync';

export const MOCK_REPLY = 'This is a mock response in dev mode.';
export const FAILURE_REPLY = 'Sorry, I was unable to process your message. Please make sure the runtime is running.';

/** The failure reply, followed by what the program said went wrong. */
export function failureReply(rejection: unknown): string {
  const reason = errorText(rejection, '');
  return reason ? `${FAILURE_REPLY}\n\n${reason}` : FAILURE_REPLY;
}

const EMPTY: ConversationMessage[] = [];

const set = useChatStore.setState;
const get = useChatStore.getState;

function message(role: ConversationMessage['role'], content: string, modelId: string, id = localId()): ConversationMessage {
  return { id, role, content, timestamp: nowIso(), modelId };
}

/** Appends to the entry that is active now. */
function appendToActive(msg: ConversationMessage) {
  set(({ conversations, activeConversationId }) => ({
    conversations: mapMessages(conversations, activeConversationId, (m) => [...m, msg]),
  }));
}

/** Changes the streamed reply in the entry that is active now. */
function updatePlaceholder(placeholderId: string, change: Partial<ConversationMessage>) {
  set(({ conversations, activeConversationId }) => ({
    conversations: mapMessages(conversations, activeConversationId, (m) =>
      m.map((msg) => (msg.id === placeholderId ? { ...msg, ...change } : msg)),
    ),
  }));
}

/**
 * The chat operations of one component, with that component's own list of
 * recent conversations beside the shared chat store.
 */
export function useChat() {
  const activeConversationId = useChatStore((s) => s.activeConversationId);
  const isLoading = useChatStore((s) => s.isLoading);
  const isReplying = useChatStore((s) => s.isReplying);
  const selectedModelId = useChatStore((s) => s.selectedModelId);
  const startNewConversation = useChatStore((s) => s.startNewConversation);
  const selectModel = useChatStore((s) => s.selectModel);
  const messages = useChatStore(
    (s) => s.conversations.find((e) => e.id === s.activeConversationId)?.messages ?? EMPTY,
  );
  const [recentChats, setRecentChats] = useState<ConversationSummary[]>([]);
  const mounted = useRef(true);

  const refreshRecent = useCallback(async () => {
    if (!services().inShell) return;
    try {
      const list = await services().chat.getConversations();
      if (mounted.current) setRecentChats(list);
    } catch {
      // The list keeps its last contents.
    }
  }, []);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // A change of the active conversation fetches the list again. While a reply is in flight
  // the fetch waits for its end, so that nothing goes out beside the send.
  const recentStale = useRef(true);
  useEffect(() => {
    recentStale.current = true;
  }, [activeConversationId]);
  useEffect(() => {
    if (isReplying || !recentStale.current) return;
    recentStale.current = false;
    void refreshRecent();
  }, [activeConversationId, isReplying, refreshRecent]);

  const sendMessage = useCallback(
    async (text: string) => {
      const { selectedModelId: modelId, isReplying: busy } = get();
      if (!modelId || text.trim() === '' || busy) return;
      const userMessage = message('user', text, modelId);
      const active = get().activeConversationId;
      const sendConversationId = active ?? newConversationId();
      if (active !== null) {
        set(({ conversations }) => ({
          conversations: mapMessages(conversations, sendConversationId, (m) => [...m, userMessage]),
          isLoading: true,
          isReplying: true,
        }));
      } else {
        const entry: ConversationEntry = { id: sendConversationId, messages: [userMessage], modelId, createdAt: nowIso() };
        set(({ conversations }) => ({
          conversations: [...conversations, entry],
          activeConversationId: entry.id,
          isLoading: true,
          isReplying: true,
        }));
      }

      if (!services().inShell) {
        appendToActive(message('assistant', MOCK_REPLY, modelId));
        set({ isLoading: false, isReplying: false });
        return;
      }

      const placeholderId = `streaming-${Date.now()}`;
      appendToActive(message('assistant', '', modelId, placeholderId));
      try {
        const conversation = await services().chat.sendMessage(
          { message: text, modelId, conversationId: sendConversationId },
          {
            onContent: (content) => {
              updatePlaceholder(placeholderId, { content });
              set({ isLoading: false });
            },
            onSkillPack: (skillPackUsed) => updatePlaceholder(placeholderId, { skillPackUsed }),
          },
        );
        const entry = entryOf(conversation);
        const last = entry.messages[entry.messages.length - 1];
        if (last?.role === 'assistant' && conversation.skillPackUsed !== undefined) {
          entry.messages = [...entry.messages.slice(0, -1), { ...last, skillPackUsed: conversation.skillPackUsed }];
        }
        set(({ conversations, activeConversationId: active }) => {
          const known = conversations.some((e) => e.id === entry.id);
          // When neither the stored id nor an active entry is in the list
          // (a new chat was started meanwhile), the conversation is added, so
          // the active id always names an entry.
          const target = known ? entry.id : active;
          const replaced = putEntry(conversations, target, entry, false);
          return {
            conversations: replaced === conversations ? [...conversations, entry] : replaced,
            activeConversationId: entry.id,
            isLoading: false,
            isReplying: false,
          };
        });
        void refreshRecent();
      } catch (rejection) {
        appendToActive(message('assistant', failureReply(rejection), modelId));
        set({ isLoading: false, isReplying: false });
        // The program keeps the user's message (and any part of the reply) all the same.
        void refreshRecent();
      }
    },
    [refreshRecent],
  );

  const loadConversation = useCallback(async (conversationId: string) => {
    if (!services().inShell) return;
    try {
      const conversation = await services().chat.getConversation(conversationId);
      set(({ conversations }) => ({
        conversations: putEntry(conversations, conversation.id, entryOf(conversation), true),
        activeConversationId: conversation.id,
        // The picker keeps showing the model that answers while the runtime serves one.
        selectedModelId: servedModelId(useModelsStore.getState().runtime) ?? conversation.modelId,
      }));
    } catch {
      // Nothing changes.
    }
  }, []);

  const deleteConversation = useCallback(
    async (conversationId: string) => {
      if (services().inShell) {
        try {
          await services().chat.deleteConversation(conversationId);
        } catch {
          return;
        }
      }
      set(({ conversations, activeConversationId: active }) => ({
        conversations: conversations.filter((e) => e.id !== conversationId),
        activeConversationId: active === conversationId ? null : active,
      }));
      void refreshRecent();
    },
    [refreshRecent],
  );

  return {
    messages,
    isLoading,
    isReplying,
    selectedModelId,
    recentChats,
    sendMessage,
    loadConversation,
    deleteConversation,
    startNewConversation,
    selectModel,
  };
}
