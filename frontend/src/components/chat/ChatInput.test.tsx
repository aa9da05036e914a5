import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ChatInput, MAX_INPUT_PX } from './ChatInput';

const LINE_PX = 20;

// A box's scrollHeight as a browser gives it: its text's lines, or its own height when that is
// taller (the height let go with 'auto' is the text's).
beforeEach(() => {
  Object.defineProperty(HTMLTextAreaElement.prototype, 'scrollHeight', {
    configurable: true,
    get(this: HTMLTextAreaElement) {
      const text = LINE_PX * this.value.split('\n').length;
      const own = this.style.height === 'auto' ? 0 : parseFloat(this.style.height) || 0;
      return Math.max(text, own);
    },
  });
});
afterEach(() => {
  delete (HTMLTextAreaElement.prototype as { scrollHeight?: number }).scrollHeight;
});

const box = () => screen.getByLabelText('Chat message input') as HTMLTextAreaElement;
const setText = (text: string) => fireEvent.change(box(), { target: { value: text } });

function renderInput() {
  const onSend = vi.fn();
  render(<ChatInput onSend={onSend} selectedModelId="m-1" onSelectModel={() => undefined} />);
  return onSend;
}

describe('the message box', () => {
  it('follows its text: it grows by lines up to its limit, then scrolls, and shrinks back', () => {
    renderInput();
    const steps: Array<[string, string, string]> = [
      ['', '20px', 'hidden'],
      ['one\ntwo\nthree', '60px', 'hidden'],
      ['one\ntwo', '40px', 'hidden'], // lines taken off the end
      ['two', '20px', 'hidden'], // a text that is no longer the one before it
      [Array.from({ length: 12 }, (_, i) => `line ${i}`).join('\n'), `${MAX_INPUT_PX}px`, 'auto'],
      ['', '20px', 'hidden'],
    ];
    for (const [text, height, overflow] of steps) {
      setText(text);
      expect([box().style.height, box().style.overflowY], JSON.stringify(text)).toEqual([height, overflow]);
    }
  });

  it('is not resized by a send from one line: its height is left alone', async () => {
    const onSend = renderInput();
    await userEvent.type(box(), 'Write it');
    const writes: string[] = [];
    const observer = new MutationObserver(() => writes.push(box().style.height));
    observer.observe(box(), { attributes: true, attributeFilter: ['style'] });
    await userEvent.type(box(), '{Enter}');
    await act(async () => undefined);
    observer.disconnect();
    expect(onSend).toHaveBeenCalledWith('Write it');
    expect(box()).toHaveValue('');
    expect(writes).toEqual([]);
    expect(box().style.height).toBe('20px');
  });
});
