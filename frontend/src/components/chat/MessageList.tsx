import { createContext, memo, useContext, useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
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

/**
 * Rows farther than this from the view keep their height but take their content out of
 * styling and layout, so a change of theme restyles only the rows near the view. (WebKit
 * restyles a content-visibility subtree that it skips for layout, and pays more for it.)
 */
const NEAR_MARGIN = '200% 0px';
/** The last rows stay whole: a reply streams into them. */
const KEPT_LAST_ROWS = 2;

/** Parks the rows that have gone far from the view and brings back those that come near. */
function parkFarRows(entries: IntersectionObserverEntry[]) {
  const changes: Array<[HTMLElement, HTMLElement, boolean, number]> = [];
  // Every height is read before anything is written, so the page lays out once. A row keeps
  // its height as laid out, fractions and all: a rounded one moved every row after it by up to
  // half a pixel whenever it was parked or brought back.
  for (const entry of entries) {
    const row = entry.target as HTMLElement;
    const body = row.firstElementChild as HTMLElement | null;
    const far = !entry.isIntersecting && !lastRow(row);
    if (body && (body.style.display === 'none') !== far)
      changes.push([row, body, far, far ? row.getBoundingClientRect().height : 0]);
  }
  for (const [row, body, far, height] of changes) {
    row.style.height = far ? `${height}px` : '';
    body.style.display = far ? 'none' : '';
  }
}

function lastRow(row: HTMLElement): boolean {
  let after = 0;
  for (let next = row.nextElementSibling; next; next = next.nextElementSibling) {
    if (next.getAttribute('role') === 'listitem' && ++after >= KEPT_LAST_ROWS) return false;
  }
  return true;
}

/** What a row registers with to be parked while far from the view. */
const FarRows = createContext<IntersectionObserver | null>(null);

function useFarRowObserver(list: RefObject<HTMLElement>): IntersectionObserver | null {
  const [observer, setObserver] = useState<IntersectionObserver | null>(null);
  useEffect(() => {
    if (typeof IntersectionObserver === 'undefined' || !list.current) return undefined;
    const made = new IntersectionObserver(parkFarRows, { root: list.current, rootMargin: NEAR_MARGIN });
    setObserver(made);
    return () => made.disconnect();
  }, [list]);
  return observer;
}

/** The three dots that say a reply is on its way. */
function TypingDots() {
  return (
    <div className="flex gap-1 pt-1">
      {[0, 150, 300].map((ms) => (
        <span key={ms} className="typing-dot" style={{ animationDelay: `${ms}ms` }} />
      ))}
    </div>
  );
}

const TYPING = 'AI is generating a response';

/**
 * One message; the messages that do not change while a reply streams are not drawn again.
 * The reply being waited for is drawn as the typing indicator until its first token, in the
 * same row: a row taken out of the list has WebKit's CPU rendering draw the whole list again.
 */
export const MessageItem = memo(function MessageItem({ message, typing = false }: { message: ConversationMessage; typing?: boolean }) {
  const user = message.role === 'user';
  const row = useRef<HTMLDivElement>(null);
  const observer = useContext(FarRows);
  useEffect(() => {
    const element = row.current;
    if (!observer || !element) return undefined;
    observer.observe(element);
    return () => observer.unobserve(element);
  }, [observer]);
  return (
    <div ref={row} role="listitem" className={ROW}>
      <div className={COLUMN} role={typing ? 'status' : undefined} aria-label={typing ? TYPING : undefined}>
        <Avatar user={user} />
        <div className="min-w-0 flex-1">
          <Label user={user} />
          {typing ? (
            <TypingDots />
          ) : user ? (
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

/** The typing indicator on its own, for a wait with no reply in the list to draw it in. */
export function TypingIndicator() {
  return (
    // An entry of the list (a list holds only entries) that announces itself.
    <div role="listitem" className={ROW}>
      <div role="status" aria-label={TYPING} className={COLUMN}>
        <Avatar user={false} />
        <div>
          <Label user={false} />
          <TypingDots />
        </div>
      </div>
    </div>
  );
}

/**
 * True when `after` is `before` with messages added at the end (a send, or a
 * reply or failure text following one), not another conversation. Into an empty
 * list a send comes with its reply awaited (`sending`); a conversation opened
 * there is another one, and starts at its top.
 */
function grewInPlace(before: ConversationMessage[], after: ConversationMessage[], sending: boolean): boolean {
  if (after.length <= before.length) return false;
  return before.length === 0 ? sending : after[before.length - 1].id === before[before.length - 1].id;
}

/** Messages drawn at once when a conversation is opened; the rest follow in batches. */
export const FIRST_MESSAGES = 20;
/** A batch should take no longer than this to draw, so the page keeps answering meanwhile. */
const BATCH_BUDGET_MS = 20;
/** At most this many at once: the script's time does not show what styling and laying them out costs. */
const MAX_BATCH = 25;
/** Room kept for a message not drawn yet, until drawn ones tell their average height. */
const ESTIMATED_ROW_PX = 160;

interface Drawn {
  /** The conversation's first message: another one means another conversation. */
  key: string | undefined;
  /** Messages before `cut` are drawn, those from `cut` to `end` not yet; those after `end` came later and are drawn. */
  cut: number;
  end: number;
}

const fresh = (messages: ConversationMessage[]): Drawn => ({
  key: messages[0]?.id,
  cut: Math.min(FIRST_MESSAGES, messages.length),
  end: messages.length,
});

/**
 * Which messages are drawn. A conversation that is opened draws its first messages at
 * once and the others in batches, each in a task of its own, so no single task draws a
 * thousand messages; messages added later (a send, the reply) are drawn at once.
 */
function useBatches(messages: ConversationMessage[]): Drawn {
  const [drawn, setDrawn] = useState(() => fresh(messages));
  let now = drawn;
  if (now.key !== messages[0]?.id) now = fresh(messages);
  else if (now.end > messages.length) now = { ...now, end: messages.length, cut: Math.min(now.cut, messages.length) };
  if (now !== drawn) setDrawn(now);

  const batch = useRef(FIRST_MESSAGES);
  const started = useRef(0);
  useEffect(() => {
    if (now.cut >= now.end) return undefined;
    const timer = setTimeout(() => {
      started.current = performance.now();
      setDrawn((d) => (d.key === now.key ? { ...d, cut: Math.min(d.end, d.cut + batch.current) } : d));
    }, 0);
    return () => clearTimeout(timer);
  }, [now.key, now.cut, now.end]);
  // The next batch is sized by how long this one took to draw.
  useLayoutEffect(() => {
    if (started.current === 0) return;
    const took = Math.max(1, performance.now() - started.current);
    started.current = 0;
    batch.current = Math.min(MAX_BATCH, Math.max(4, Math.round((batch.current * BATCH_BUDGET_MS) / took)));
  }, [now.cut]);
  return now;
}

const drawable = (m: ConversationMessage) => !(m.role === 'assistant' && m.content === '');

/**
 * Left room for the text beside the recent chats panel, as little as keeps the centred
 * column clear of it: none while the column's centred place already is, at most the
 * panel's width. The message box below takes the same room, so the two stay in line.
 */
export const BESIDE_RECENT_CHATS = 'clamp(0px, calc(2 * var(--recent-chats-inset, 0px) + 48rem - 100%), var(--recent-chats-inset, 0px))';

/** The active conversation; it follows the end only when the user is near it, and after every send. */
export function MessageList({ messages, isLoading }: { messages: ConversationMessage[]; isLoading: boolean }) {
  const end = useRef<HTMLDivElement>(null);
  const gap = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const observer = useFarRowObserver(list);
  const follow = useRef(true);
  const shown = useRef(messages);
  const drawn = useBatches(messages);
  const [rowPx, setRowPx] = useState(ESTIMATED_ROW_PX);

  /** A scroll to the end of the list's own is on its way; its scroll events are not the user's. */
  const toEndUnderWay = useRef(false);
  /** Where that scroll goes: the end as it was when the scroll began. */
  const toEndTarget = useRef(0);
  const lastTop = useRef(0);
  const toEnd = () => {
    toEndUnderWay.current = true;
    const el = list.current;
    if (el) toEndTarget.current = el.scrollHeight - el.clientHeight;
    end.current?.scrollIntoView?.({ behavior: 'smooth' });
  };

  const loading = useRef(isLoading);
  loading.current = isLoading;
  useEffect(() => {
    const before = shown.current;
    shown.current = messages;
    if (!grewInPlace(before, messages, loading.current)) return;
    // A send adds the user's message and the empty reply at once, so the
    // last message is not necessarily the user's.
    if (messages.slice(before.length).some((m) => m.role === 'user')) follow.current = true;
    if (follow.current) toEnd();
  }, [messages]);

  useEffect(() => {
    if (isLoading && follow.current) toEnd();
  }, [isLoading]);

  // The room kept above the first message for the recent chats panel changes when the panel
  // shows or changes its size, which moves every message (no browser's scroll anchoring
  // makes up for a change of the list's own padding). What the list shows stays in view: its
  // messages stay where they are, and a scroll on its way to the end goes where that end has
  // moved (not to the end of a reply grown meanwhile); only at the top, not following, does
  // the first message move clear of the panel. A change of the padding changes the list's
  // content box, which the observer sees.
  useEffect(() => {
    const el = list.current;
    if (!el || typeof ResizeObserver === 'undefined') return undefined;
    const padding = () => parseFloat(getComputedStyle(el).paddingTop) || 0;
    let room = padding();
    const observer = new ResizeObserver(() => {
      const grown = padding() - room;
      room += grown;
      if (grown === 0) return;
      if (toEndUnderWay.current) {
        toEndTarget.current += grown;
        el.scrollTo({ top: toEndTarget.current, behavior: 'smooth' });
      } else if (follow.current || el.scrollTop > 0) el.scrollTop += grown;
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  // The room kept for the messages not drawn yet follows the drawn ones' average height.
  useLayoutEffect(() => {
    const top = gap.current?.parentElement?.firstElementChild as HTMLElement | null;
    if (!gap.current || !top || drawn.cut === 0) return;
    const average = (gap.current.offsetTop - top.offsetTop) / drawn.cut;
    if (average > 0 && Math.abs(average - rowPx) > 8) setRowPx(average);
  }, [drawn.cut, rowPx]);

  // On its way down to the end, the list still follows: what arrives meanwhile (a reply, a
  // failure reply) is followed to as well, however soon it comes. Arriving, or the user
  // scrolling up, ends the way down.
  const onScroll = (event: React.UIEvent<HTMLDivElement>) => {
    const el = event.currentTarget;
    const near = el.scrollHeight - el.scrollTop - el.clientHeight < FOLLOW_WITHIN_PX;
    const up = el.scrollTop < lastTop.current;
    lastTop.current = el.scrollTop;
    if (toEndUnderWay.current && !near && !up) return;
    toEndUnderWay.current = false;
    follow.current = near;
  };

  // The empty reply at the end is the one being waited for while loading.
  const last = messages[messages.length - 1];
  const waitedFor = isLoading && last && !drawable(last) ? last.id : null;
  const item = (m: ConversationMessage) =>
    m.id === waitedFor ? <MessageItem key={m.id} message={m} typing /> : drawable(m) ? <MessageItem key={m.id} message={m} /> : null;
  const waiting = drawn.end - drawn.cut;
  // Its size is its place's, whatever it holds ([contain:strict]): a message added or grown
  // is laid out and drawn again inside the list alone, where WebKit's CPU rendering drew the
  // whole page again for it. The rows are in a block of their own: a row added straight into
  // the scrolling list had the whole list drawn again, where now only the rows that moved are.
  return (
    <FarRows.Provider value={observer}>
      <div ref={list} role="list" aria-label="Chat messages" tabIndex={messages.length > 0 || isLoading ? 0 : -1} onScroll={onScroll}
        style={{ paddingTop: 'var(--recent-chats-clearance, 0px)', paddingLeft: BESIDE_RECENT_CHATS }}
        className="h-full overflow-y-auto [contain:strict] focus:outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-primary">
        <div role="none" className="divide-y divide-[color-mix(in_srgb,var(--color-border)_30%,transparent)]">
          {messages.slice(0, drawn.cut).map(item)}
          {waiting > 0 && <div ref={gap} aria-hidden="true" style={{ height: waiting * rowPx }} />}
          {messages.slice(drawn.end).map(item)}
          {isLoading && waitedFor === null && <TypingIndicator />}
          <div ref={end} aria-hidden="true" />
        </div>
      </div>
    </FarRows.Provider>
  );
}
