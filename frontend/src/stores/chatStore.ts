import { create } from 'zustand';
import type { Conversation, ConversationMessage } from '../services/chatService';

/** One conversation as the chat page holds it. */
export interface ConversationEntry {
  id: string;
  messages: ConversationMessage[];
  modelId: string;
  createdAt: string;
}

export interface ChatState {
  conversations: ConversationEntry[];
  activeConversationId: string | null;
  selectedModelId: string | null;
  /** A reply has been asked for and no part of it has arrived yet. */
  isLoading: boolean;
  /**
   * A send is in flight: from the send until its command returns or fails.
   * The page follows one reply at a time (the streamed events do not tell
   * replies apart), so no other send starts meanwhile.
   */
  isReplying: boolean;
  startNewConversation(): void;
  selectModel(modelId: string): void;
}

/** The chat page's memory for the window's life; nothing is written to disk. */
export const useChatStore = create<ChatState>()((set) => ({
  conversations: [],
  activeConversationId: null,
  selectedModelId: null,
  isLoading: false,
  isReplying: false,
  startNewConversation: () => set({ activeConversationId: null, isLoading: false }),
  selectModel: (selectedModelId) => set({ selectedModelId }),
}));

/** A local identifier: the time in milliseconds, "-", up to nine base-36 characters. */
export function localId(): string {
  return `${Date.now()}-${Math.random().toString(36).slice(2, 11)}`;
}

/**
 * A new conversation's id: a version 4 UUID, as the program makes them. The page makes it
 * and passes it with the first send, so every send of the thread lands in the same stored
 * conversation, even when the first one failed.
 */
export function newConversationId(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

export const nowIso = () => new Date().toISOString();

export function entryOf(conversation: Conversation): ConversationEntry {
  const { id, messages, modelId, createdAt } = conversation;
  return { id, messages, modelId, createdAt };
}

/** Applies `change` to the messages of the entry with `id`, when there is one. */
export function mapMessages(
  entries: ConversationEntry[],
  id: string | null,
  change: (messages: ConversationMessage[]) => ConversationMessage[],
): ConversationEntry[] {
  if (id === null) return entries;
  return entries.map((e) => (e.id === id ? { ...e, messages: change(e.messages) } : e));
}

/** Replaces the entry with `id` in place, or adds `entry` at the end. */
export function putEntry(entries: ConversationEntry[], id: string | null, entry: ConversationEntry, addWhenMissing: boolean) {
  const at = entries.findIndex((e) => e.id === id);
  if (at === -1) return addWhenMissing ? [...entries, entry] : entries;
  return entries.map((e, i) => (i === at ? entry : e));
}
