import { memo, useEffect, useLayoutEffect, useRef, useState, type FormEvent, type KeyboardEvent } from 'react';
import { flushSync } from 'react-dom';
import { useEnhancePrompt } from './useEnhancePrompt';
import { PaperPlaneIcon, SparklesIcon } from './icons';
import { ModelPicker } from './ModelPicker';

/** The text area grows with its content up to this height, then scrolls. */
export const MAX_INPUT_PX = 200;
const MIN_ENHANCE_CHARS = 3;
export const WAIT_FOR_REPLY = 'Wait for the reply to finish before sending another message.';

export interface ChatInputProps {
  onSend: (text: string) => void;
  disabled?: boolean;
  /**
   * A reply is still on its way: the box stays usable (and keeps the focus), and a send
   * keeps the text and says why.
   */
  replying?: boolean;
  selectedModelId: string | null;
  onSelectModel: (modelId: string) => void;
}

// An opacity just under 1 keeps each button a layer of its own, enabled or not: WebKit's CPU
// rendering draws the whole page again when a layer comes or goes, as one did with every send
// (the box emptied disables both buttons), before the reply's first token could be drawn.
const SQUARE = 'w-8 h-8 rounded-lg flex items-center justify-center opacity-[.999] disabled:opacity-30 disabled:cursor-not-allowed';

/** The message box with the model picker, prompt enhancement and send. */
export const ChatInput = memo(function ChatInput({ onSend, disabled = false, replying = false, selectedModelId, onSelectModel }: ChatInputProps) {
  const [text, setText] = useState('');
  const [refused, setRefused] = useState(false);
  const area = useRef<HTMLTextAreaElement>(null);
  const { enhancePrompt, isEnhancing } = useEnhancePrompt();
  const trimmed = text.trim();

  // The box's height follows its text, at most MAX_INPUT_PX. It is written only when it
  // changes, and measured with the height let go ('auto') only when the text may have lost
  // lines: WebKit's CPU rendering draws the whole page again for any change of the box's
  // height, even one undone in the same task, and every send (the box emptied) paid that
  // before the reply's first token could be drawn.
  const measured = useRef<{ text: string; empty: number } | null>(null);
  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return;
    const before = measured.current;
    let content: number;
    if (before && text === '' && before.empty > 0) content = before.empty;
    else if (before && text.startsWith(before.text)) content = el.scrollHeight;
    else {
      el.style.height = 'auto';
      content = el.scrollHeight;
    }
    measured.current = { text, empty: text === '' ? content : (before?.empty ?? 0) };
    const height = `${Math.min(content, MAX_INPUT_PX)}px`;
    if (el.style.height !== height) el.style.height = height;
    const overflow = content > MAX_INPUT_PX ? 'auto' : 'hidden';
    if (el.style.overflowY !== overflow) el.style.overflowY = overflow;
  }, [text]);

  // The page's own change of the text (the box emptied at a send, an enhanced prompt put in).
  // WebKit draws the whole window again when the text that holds a focused box's caret is
  // taken away, some 20 ms on two slow cores, and a send paid that before the reply's first
  // token could be drawn. With the caret let go first and put back with the new text, it draws
  // the box alone; the box keeps the focus throughout. The box gets its text and is laid out
  // before React writes the rest of the change (a send's messages): laid out together with
  // them, it had WebKit draw the page again from the messages down to the window's foot.
  const replaceText = (next: string) => {
    const el = area.current;
    if (!el || next === text || document.activeElement !== el) {
      setText(next);
      return;
    }
    window.getSelection()?.removeAllRanges();
    el.value = next;
    el.setSelectionRange(next.length, next.length);
    void el.scrollHeight;
    flushSync(() => setText(next));
  };

  const form = useRef<HTMLFormElement>(null);
  useEffect(() => {
    if (replying) return;
    setRefused(false);
    // The reply has ended: the next message can be written at once, unless the user has
    // gone elsewhere meanwhile.
    const at = document.activeElement;
    if (at === null || at === document.body || form.current?.contains(at)) area.current?.focus();
  }, [replying]);

  const submit = (event?: FormEvent) => {
    event?.preventDefault();
    if (trimmed === '' || disabled) return;
    if (replying) {
      setRefused(true);
      return;
    }
    onSend(trimmed);
    replaceText('');
    // The send button that was pressed is disabled now that the box is empty.
    area.current?.focus();
  };

  const keyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    // Enter that confirms an input method's composition is not a send.
    if (event.nativeEvent.isComposing || event.keyCode === 229) return;
    if (event.key === 'Enter' && !event.shiftKey) {
      event.preventDefault();
      submit();
    }
  };

  const enhance = async () => {
    if (trimmed === '' || !selectedModelId) return;
    const better = await enhancePrompt(text, selectedModelId);
    if (better) replaceText(better);
  };

  const enhanceOff = disabled || trimmed.length < MIN_ENHANCE_CHARS || !selectedModelId || isEnhancing;

  return (
    <div className="relative">
      {/* The box's small shadow: a faint edge just below it, which costs nothing to draw again.
          A blurred box-shadow is drawn again by WebKit's CPU rendering with every change inside
          the box (each keystroke, each send), at some 20 ms more a time on two slow cores. */}
      <div aria-hidden="true" className="pointer-events-none absolute inset-x-0 top-px -bottom-px rounded-2xl bg-black/5" />
      <form ref={form} onSubmit={submit} className="relative rounded-2xl border border-border bg-surface">
        <div className="px-4 pt-3">
          <textarea
            ref={area}
            rows={1}
            value={text}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={keyDown}
            disabled={disabled}
            aria-label="Chat message input"
            placeholder={selectedModelId ? 'Message tavrel...' : 'Select a model to start...'}
            className="w-full resize-none bg-transparent text-sm text-text-primary placeholder:text-text-secondary focus:outline-none disabled:cursor-not-allowed disabled:opacity-50"
          />
          {refused && (
            <p role="status" className="pt-1 text-xs text-text-secondary">
              {WAIT_FOR_REPLY}
            </p>
          )}
        </div>
        <div className="flex items-center justify-between px-3 pb-3 pt-2">
          <ModelPicker selectedModelId={selectedModelId} onSelectModel={onSelectModel} />
          <div className="flex items-center gap-1">
            <button type="button" aria-label="Enhance prompt" title="Enhance prompt" disabled={enhanceOff} onClick={enhance}
              className={`${SQUARE} text-text-secondary hover:text-primary hover:bg-primary-10`}>
              <SparklesIcon size={16} className={isEnhancing ? 'animate-spin' : ''} />
            </button>
            <button type="submit" aria-label="Send message" disabled={disabled || trimmed === ''}
              className={`${SQUARE} bg-primary text-white hover:bg-primary-hover`}>
              <PaperPlaneIcon size={16} />
            </button>
          </div>
        </div>
      </form>
    </div>
  );
});
