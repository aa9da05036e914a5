import { memo, useEffect, useRef } from 'react';
import type { ConversationMessage } from '../../services/chatService';
import { SparklesIcon } from './icons';
import { ThinkingBlock } from './MarkdownContent';

/** Closer to the bottom than this, the list follows new content. */
export const FOLLOW_WITHIN_PX = 50;

const ROW = 'p-4';
const COLUMN = 'mx-auto max-w-3xl flex gap-4';

function Avatar({ user }: { user: boolean }) {
  return user ? (
    <div className="w-8 h-8 shrink-0 rounded-full bg-primary text-white text-xs font-medium flex items-center justify-center">U</div>
  ) : (
    <div className="w-8 h-8 shrink-0 rounded-full bg-primary-10 text-primary flex items-center justify-center">
      <SparklesIcon size={16} />
    </div>
  );
}

const Label = ({ user }: { user: boolean }) => (
  <div className="mb-1 text-xs font-medium text-text-secondary">{user ? 'You' : 'Tavrel'}</div>
);

/** One message; the messages that do not change while a reply streams are not drawn again. */
export const MessageItem = memo(function MessageItem({ message }: { message: ConversationMessage }) {
  const user = message.role === 'user';
  return (
    <div role="listitem" className={ROW}>
      <div className={COLUMN}>
        <Avatar user={user} />
        <div className="min-w-0 flex-1">
          <Label user={user} />
          {user ? (
            <p className="whitespace-pre-wrap break-words text-sm text-text-primary leading-relaxed">{message.content}</p>
          ) : (
            <>
              {message.skillPackUsed && (
                <div className="mb-2 flex items-center gap-1 text-[11px] font-medium text-primary">
                  <SparklesIcon size={14} />
                  {`Using ${message.skillPackUsed}`}
                </div>
              )}
              <ThinkingBlock text={message.content} />
            </>
          )}
        </div>
      </div>
    </div>
  );
});

export function TypingIndicator() {
  return (
    <div role="status" aria-label="AI is generating a response" className={ROW}>
      <div className={COLUMN}>
        <Avatar user={false} />
        <div>
          <Label user={false} />
          <div className="flex gap-1 pt-1">
            {[0, 150, 300].map((ms) => (
              <span
                key={ms}
                className="w-2 h-2 rounded-full bg-text-secondary opacity-50 animate-bounce [animation-duration:1s]"
                style={{ animationDelay: `${ms}ms` }}
              />
            ))}
          </div>
        </div>
      </div>
    </div>
  );
}

/**
 * True when `after` is `before` with messages added at the end (a send, or a
 * reply or failure text following one), not another conversation.
 */
function grewInPlace(before: ConversationMessage[], after: ConversationMessage[]): boolean {
  if (after.length <= before.length) return false;
  return before.length === 0 || after[before.length - 1].id === before[before.length - 1].id;
}

/** The active conversation; it follows the end only when the user is near it, and after every send. */
export function MessageList({ messages, isLoading }: { messages: ConversationMessage[]; isLoading: boolean }) {
  const end = useRef<HTMLDivElement>(null);
  const follow = useRef(true);
  const shown = useRef(messages);

  const toEnd = () => end.current?.scrollIntoView?.({ behavior: 'smooth' });

  useEffect(() => {
    const before = shown.current;
    shown.current = messages;
    if (!grewInPlace(before, messages)) return;
    // A send adds the user's message and the empty reply at once, so the
    // last message is not necessarily the user's.
    if (messages.slice(before.length).some((m) => m.role === 'user')) follow.current = true;
    if (follow.current) toEnd();
  }, [messages]);

  useEffect(() => {
    if (isLoading && follow.current) toEnd();
  }, [isLoading]);

  const onScroll = (event: React.UIEvent<HTMLDivElement>) => {
    const el = event.currentTarget;
    follow.current = el.scrollHeight - el.scrollTop - el.clientHeight < FOLLOW_WITHIN_PX;
  };

  return (
    <div role="list" aria-label="Chat messages" onScroll={onScroll} style={{ paddingTop: 'var(--recent-chats-clearance, 0px)' }}
      className="h-full overflow-y-auto divide-y divide-[color-mix(in_srgb,var(--color-border)_30%,transparent)]">
      {messages
        .filter((m) => !(m.role === 'assistant' && m.content === ''))
        .map((m) => (
          <MessageItem key={m.id} message={m} />
        ))}
      {isLoading && <TypingIndicator />}
      <div ref={end} aria-hidden="true" />
    </div>
  );
}
