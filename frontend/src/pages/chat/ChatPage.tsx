import { useCallback } from 'react';
import { ChatIcon } from '../../components/icons';
import { ChatInput } from '../../components/chat/ChatInput';
import { BESIDE_RECENT_CHATS, MessageList } from '../../components/chat/MessageList';
import { RecentChats } from '../../components/chat/RecentChats';
import { useChat } from '../../components/chat/useChat';

/**
 * The welcome over the message list while it is empty. Once there are messages it is hidden
 * in its place, not taken out: taken out, its place shrank in the same frame as the first
 * messages came, and WebKit's CPU rendering then drew the page again from the messages down
 * to the window's foot (some 20 ms on two cores, before the reply's first token was drawn).
 */
function EmptyState({ modelSelected, hidden }: { modelSelected: boolean; hidden: boolean }) {
  return (
    <div className="pointer-events-none absolute inset-x-0 top-0 flex flex-col items-center pt-16 px-8">
      <div className="max-w-md text-center" style={hidden ? { visibility: 'hidden' } : undefined}>
        <div className="mx-auto mb-4 w-12 h-12 rounded-full bg-primary-10 text-primary flex items-center justify-center">
          <ChatIcon size={24} />
        </div>
        <h2 className="text-xl font-semibold text-text-primary">How can I help you today?</h2>
        <p className="mt-2 text-sm text-text-secondary">
          {modelSelected ? 'Start a conversation by typing a message below.' : 'Select a model and start chatting.'}
        </p>
      </div>
    </div>
  );
}

/** The home page: the active conversation, its message box and the recent chats. */
export function ChatPage() {
  const { messages, isLoading, isReplying, selectedModelId, sendMessage, startNewConversation, selectModel } = useChat();
  const modelSelected = selectedModelId !== null;
  // Stable, so the message box is not drawn again for every streamed token.
  const send = useCallback((text: string) => void sendMessage(text), [sendMessage]);
  const hasMessages = messages.length > 0;
  return (
    <div className="relative flex h-full flex-col">
      <RecentChats />
      {/* The list, the welcome's place over it and the row of "+ New Chat" stay whatever the
          chat holds, filled or emptied, shown or hidden: a first send then draws its messages
          and the button alone. WebKit's CPU rendering drew the whole page again (20 to 45 ms on
          two cores, before the reply's first token could be drawn) for a list put in the
          welcome's place, and the page was laid out anew for the button's row. */}
      <div className="relative flex-1 min-h-0">
        <MessageList messages={messages} isLoading={isLoading} />
        <EmptyState modelSelected={modelSelected} hidden={hasMessages || isLoading} />
      </div>
      <div className="shrink-0 px-4 pb-6" style={{ paddingLeft: `calc(1rem + ${BESIDE_RECENT_CHATS})` }}>
        <div className="mx-auto max-w-3xl">
          <div className={`mb-2 flex justify-end${hasMessages ? '' : ' invisible'}`}>
            <button type="button" aria-label="Start new chat" onClick={startNewConversation}
              className="text-xs text-text-secondary hover:text-primary">
              + New Chat
            </button>
          </div>
          <ChatInput onSend={send} disabled={!modelSelected} replying={isReplying || isLoading}
            selectedModelId={selectedModelId} onSelectModel={selectModel} />
        </div>
      </div>
    </div>
  );
}
