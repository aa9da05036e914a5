import { useEffect, useRef, type ClipboardEvent, type KeyboardEvent } from 'react';

export const CODE_LENGTH = 6;
export const EMPTY_CODE: string[] = Array(CODE_LENGTH).fill('');

const DIGIT = /^[0-9]$/;

const BOX =
  'w-12 h-14 rounded-lg border border-border bg-background text-center text-xl font-semibold text-text-primary ' +
  'focus:outline-none focus:border-primary focus:ring-2 focus:ring-[color-mix(in_srgb,var(--color-primary)_30%,transparent)] ' +
  'disabled:opacity-50';

export interface CodeRowProps {
  slots: string[];
  onChange: (slots: string[]) => void;
  /** Called with the six digits as soon as every slot holds one. */
  onComplete: (code: string) => void;
  disabled: boolean;
  /** Each new value puts the focus on the first box (it also gets it when shown). */
  focusKey: number;
  label: string;
}

/** True when every slot holds a digit. */
export const isComplete = (slots: string[]) => slots.every((s) => DIGIT.test(s));

/** Six one-digit boxes that move the focus along and take a pasted code. */
export function CodeRow({ slots, onChange, onComplete, disabled, focusKey, label }: CodeRowProps) {
  const boxes = useRef<Array<HTMLInputElement | null>>([]);
  const focusWanted = useRef(-1);

  // A disabled box cannot take the focus: the request waits until the row
  // is enabled again.
  useEffect(() => {
    if (focusWanted.current === focusKey || disabled) return;
    focusWanted.current = focusKey;
    boxes.current[0]?.focus();
  }, [focusKey, disabled]);

  const update = (next: string[]) => {
    onChange(next);
    if (isComplete(next)) onComplete(next.join(''));
  };

  const change = (index: number, value: string) => {
    const char = value.length > 1 ? value.slice(-1) : value;
    if (char !== '' && !DIGIT.test(char)) return;
    const next = [...slots];
    next[index] = char;
    if (char !== '' && index < CODE_LENGTH - 1) boxes.current[index + 1]?.focus();
    update(next);
  };

  const keyDown = (index: number, event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Backspace' && slots[index] === '' && index > 0) boxes.current[index - 1]?.focus();
  };

  const paste = (event: ClipboardEvent<HTMLInputElement>) => {
    event.preventDefault();
    const digits = event.clipboardData.getData('text').replace(/[^0-9]/g, '').slice(0, CODE_LENGTH);
    if (digits === '') return;
    const next = [...slots];
    Array.from(digits).forEach((digit, i) => (next[i] = digit));
    const firstEmpty = next.findIndex((s) => s === '');
    boxes.current[firstEmpty === -1 ? CODE_LENGTH - 1 : firstEmpty]?.focus();
    update(next);
  };

  return (
    <div className="mt-8 flex justify-center gap-2" role="group" aria-label={label}>
      {slots.map((slot, index) => (
        <input
          key={index}
          ref={(el) => (boxes.current[index] = el)}
          type="text"
          inputMode="numeric"
          autoComplete="one-time-code"
          aria-label={`Digit ${index + 1}`}
          value={slot}
          disabled={disabled}
          onChange={(e) => change(index, e.target.value)}
          onKeyDown={(e) => keyDown(index, e)}
          onPaste={paste}
          className={BOX}
        />
      ))}
    </div>
  );
}
