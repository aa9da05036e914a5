import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { useNarrowWindow } from '../../hooks/useNarrowWindow';
import type { ConversationSummary } from '../../services/chatService';
import { CloseIcon } from '../icons';
import { ClockIcon, TrashIcon } from './icons';
import { relativeDay } from './relativeDay';
import { useChat } from './useChat';

/** Below this inner width the hover panel gives way to a button. */
export const RECENT_NARROW_BELOW_PX = 900;
const COLLAPSED_ROWS = 3;

/** The page's CSS variable that tells the message list how far down its first message must start. */
export const CLEARANCE_VARIABLE = '--recent-chats-clearance';
/** The page's CSS variable that tells the message list where the text may start beside the panel. */
export const INSET_VARIABLE = '--recent-chats-inset';
/** Room kept between the panel and the messages beside it. */
const INSET_GAP_PX = 16;

/** Moves the focus to the message box, where the user goes on after picking a conversation. */
function focusMessageBox() {
  document.querySelector<HTMLElement>('[aria-label="Chat message input"]')?.focus();
}

/**
 * Publishes the bottom edge of the floating control on the page, so the first
 * message starts below it instead of under it. Only the resting (collapsed)
 * size counts: the panel grows over the messages while the pointer is on it,
 * and a size read while it grows or shrinks back is not its resting one (the
 * message box would move under the pointer on its way to it).
 */
function useClearance(ref: RefObject<HTMLElement>, resting: boolean, beside = false) {
  const restingRef = useRef(resting);
  restingRef.current = resting;
  useLayoutEffect(() => {
    const element = ref.current;
    const page = element?.parentElement;
    if (!element || !page) return undefined;
    const publish = () => {
      if (!restingRef.current || (element.getAnimations?.({ subtree: true }).length ?? 0) > 0) return;
      page.style.setProperty(CLEARANCE_VARIABLE, `${element.offsetTop + element.offsetHeight}px`);
      if (beside) page.style.setProperty(INSET_VARIABLE, `${element.offsetLeft + element.offsetWidth + INSET_GAP_PX}px`);
    };
    publish();
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(publish);
    observer?.observe(element);
    // The last size of a change comes with the end of its transition.
    element.addEventListener('transitionend', publish);
    return () => {
      observer?.disconnect();
      element.removeEventListener('transitionend', publish);
      page.style.removeProperty(CLEARANCE_VARIABLE);
      page.style.removeProperty(INSET_VARIABLE);
    };
  }, [ref, beside]);
}

/** While drawn, Escape anywhere calls `onClose`. */
function EscapeCloses({ onClose }: { onClose: () => void }) {
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => event.key === 'Escape' && close.current();
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, []);
  return null;
}

function Title({ chat, strong }: { chat: ConversationSummary; strong: boolean }) {
  return (
    <span className={`block truncate text-xs font-medium ${strong ? 'text-text-primary' : 'text-text-secondary'}`}>
      {chat.title}
    </span>
  );
}

function NarrowRecent({ chats, onPick }: { chats: ConversationSummary[]; onPick: (id: string) => void }) {
  const [open, setOpen] = useState(false);
  const toggle = useRef<HTMLButtonElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  useClearance(toggle, true);
  // The opened panel takes the focus on its first conversation.
  useEffect(() => {
    if (open) panel.current?.querySelector<HTMLElement>('[data-recent-row]')?.focus();
  }, [open]);
  const pick = (id: string) => {
    onPick(id);
    setOpen(false);
    focusMessageBox();
  };
  return (
    <>
      <button ref={toggle} type="button" aria-label="Toggle chat history" onClick={() => setOpen((o) => !o)}
        className={'absolute top-4 left-4 z-20 p-2 rounded-lg border border-border-50 bg-[color-mix(in_srgb,var(--color-surface)_80%,transparent)] backdrop-blur hover:bg-surface text-text-secondary'}>
        <ClockIcon size={16} />
      </button>
      {open && (
        <>
          <EscapeCloses onClose={() => {
            setOpen(false);
            toggle.current?.focus();
          }} />
          <div data-testid="recent-dim" className="fixed inset-0 z-30 bg-black/20" onClick={() => setOpen(false)} />
          <div ref={panel} className="absolute top-4 left-4 z-40 w-64 max-h-[70vh] rounded-xl bg-surface shadow-lg border border-border">
            <div className="flex items-center justify-between px-3 py-2.5 border-b border-border-50">
              <span className="flex items-center gap-2 text-xs font-medium text-text-primary">
                <ClockIcon size={16} className="text-text-secondary" />
                Recent Chats
              </span>
              <button type="button" aria-label="Close chat history" onClick={() => setOpen(false)}
                className="text-text-secondary hover:text-text-primary">
                <CloseIcon size={16} />
              </button>
            </div>
            <div className="p-2 space-y-0.5 overflow-y-auto max-h-[calc(70vh-44px)]">
              {chats.map((chat) => (
                <button key={chat.id} type="button" data-recent-row="" onClick={() => pick(chat.id)}
                  className="w-full text-left rounded-lg px-2.5 py-2 hover:bg-background">
                  <Title chat={chat} strong />
                  <span className="block text-[10px] text-text-secondary">{relativeDay(chat.updatedAt)}</span>
                </button>
              ))}
            </div>
          </div>
        </>
      )}
    </>
  );
}

interface WideProps {
  chats: ConversationSummary[];
  onPick: (id: string) => void;
  onDelete: (id: string) => void;
}

function WideRecent({ chats, onPick, onDelete }: WideProps) {
  const [expanded, setExpanded] = useState(false);
  const nav = useRef<HTMLElement>(null);
  useClearance(nav, !expanded, true);
  const panel = expanded
    ? 'w-64 max-h-[70vh] bg-surface-95 shadow-lg border-border'
    : 'w-48 max-h-48 border-[color-mix(in_srgb,var(--color-border)_30%,transparent)] ' +
      'bg-[color-mix(in_srgb,var(--color-surface)_40%,transparent)]';
  const pick = (id: string) => {
    onPick(id);
    setExpanded(false);
    if (nav.current?.contains(document.activeElement)) focusMessageBox();
  };
  // The row that follows a deleted one takes the focus (the one before it for the last row).
  const remove = (index: number) => {
    const rows = Array.from(nav.current?.querySelectorAll<HTMLElement>('[data-recent-row]') ?? []);
    const next = rows[index + 1] ?? rows[index - 1];
    onDelete(chats[index].id);
    if (next) next.focus();
    else focusMessageBox();
  };
  return (
    <nav ref={nav} aria-label="Recent Chats" onMouseEnter={() => setExpanded(true)} onMouseLeave={() => setExpanded(false)}
      onFocus={() => setExpanded(true)}
      onKeyDown={(e) => {
        if (e.key !== 'Escape') return;
        setExpanded(false);
        focusMessageBox();
      }}
      onBlur={(e) => !nav.current?.contains(e.relatedTarget) && setExpanded(false)}
      className={`absolute top-4 left-4 z-20 overflow-hidden rounded-xl border backdrop-blur transition-all duration-300 ease-in-out ${panel}`}>
      <div className={`flex items-center gap-2 px-3 py-2.5 text-xs font-medium ${expanded ? 'text-text-primary' : 'text-text-secondary'}`}>
        <ClockIcon size={16} className="text-text-secondary" />
        Recent Chats
      </div>
      <div className="px-2 pb-2 space-y-0.5 overflow-y-auto max-h-[calc(70vh-40px)]">
        {chats.map((chat, index) => {
          const shown = expanded || index < COLLAPSED_ROWS;
          return (
            <div key={chat.id} aria-hidden={!shown}
              className={`group relative transition-all duration-300 ${shown ? '' : 'max-h-0 opacity-0 overflow-hidden'}`}>
              <button type="button" data-recent-row="" tabIndex={shown ? 0 : -1} onClick={() => pick(chat.id)}
                className="w-full text-left rounded-lg px-2.5 py-2 pr-8 text-xs hover:bg-surface-secondary focus:outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-primary">
                <Title chat={chat} strong={expanded} />
                {expanded && <span className="block text-[10px] text-text-secondary">{relativeDay(chat.updatedAt)}</span>}
              </button>
              {expanded && (
                <button type="button" aria-label="Delete chat" title="Delete chat" onClick={() => remove(index)}
                  className="absolute right-1.5 top-1/2 -translate-y-1/2 hidden group-hover:flex group-focus-within:flex p-1 rounded text-text-secondary hover:text-error hover:bg-[color-mix(in_srgb,var(--color-error)_10%,transparent)] focus:outline-none focus-visible:ring-2 focus-visible:ring-primary">
                  <TrashIcon size={14} />
                </button>
              )}
            </div>
          );
        })}
      </div>
    </nav>
  );
}

/** The recent conversations floating over the chat's top-left corner. */
export function RecentChats() {
  const { recentChats, loadConversation, deleteConversation } = useChat();
  const narrow = useNarrowWindow(RECENT_NARROW_BELOW_PX);
  if (recentChats.length === 0) return null;
  const pick = (id: string) => void loadConversation(id);
  return narrow ? (
    <NarrowRecent chats={recentChats} onPick={pick} />
  ) : (
    <WideRecent chats={recentChats} onPick={pick} onDelete={(id) => void deleteConversation(id)} />
  );
}
