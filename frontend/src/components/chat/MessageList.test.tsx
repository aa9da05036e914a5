import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { ConversationMessage } from '../../services/chatService';
import { MessageList } from './MessageList';

const msg = (id: string, role: 'user' | 'assistant', content: string): ConversationMessage => ({
  id, role, content, timestamp: '', modelId: 'm',
});

function scrolledTo(list: HTMLElement, fromBottom: number) {
  Object.defineProperty(list, 'scrollHeight', { configurable: true, value: 1000 });
  Object.defineProperty(list, 'clientHeight', { configurable: true, value: 400 });
  Object.defineProperty(list, 'scrollTop', { configurable: true, value: 600 - fromBottom });
  fireEvent.scroll(list);
}

describe('MessageList scrolling', () => {
  it('stays put while scrolled up and a reply streams; the next user message brings it to the end', () => {
    const scroll = vi.fn();
    Element.prototype.scrollIntoView = scroll;
    const first = [msg('1', 'user', 'q'), msg('2', 'assistant', '')];
    const { rerender } = render(<MessageList messages={first} isLoading />);
    expect(screen.getAllByRole('listitem')).toHaveLength(1);
    scroll.mockClear();

    scrolledTo(screen.getByRole('list', { name: 'Chat messages' }), 51);
    rerender(<MessageList messages={[first[0], msg('2', 'assistant', 'growing')]} isLoading={false} />);
    rerender(<MessageList messages={[first[0], msg('2', 'assistant', 'growing more')]} isLoading={false} />);
    expect(scroll).not.toHaveBeenCalled();

    const next = [first[0], msg('2', 'assistant', 'done'), msg('3', 'user', 'again')];
    rerender(<MessageList messages={next} isLoading={false} />);
    expect(scroll).toHaveBeenCalledTimes(1);
    rerender(<MessageList messages={next} isLoading />);
    expect(scroll).toHaveBeenCalledTimes(2);
  });

  it('follows a pending reply only when near the end', () => {
    const scroll = vi.fn();
    Element.prototype.scrollIntoView = scroll;
    const messages = [msg('1', 'user', 'q'), msg('2', 'assistant', 'a')];
    const { rerender } = render(<MessageList messages={messages} isLoading={false} />);
    scrolledTo(screen.getByRole('list'), 49);
    rerender(<MessageList messages={messages} isLoading />);
    expect(scroll).toHaveBeenCalledTimes(1);
    rerender(<MessageList messages={messages} isLoading={false} />);
    scrolledTo(screen.getByRole('list'), 50);
    rerender(<MessageList messages={messages} isLoading />);
    expect(scroll).toHaveBeenCalledTimes(1);
  });
});
