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
  it('stays put while scrolled up and a reply streams; the next send brings it to the end', () => {
    const scroll = vi.fn();
    Element.prototype.scrollIntoView = scroll;
    const first = [msg('1', 'user', 'q'), msg('2', 'assistant', '')];
    const { rerender } = render(<MessageList messages={first} isLoading />);
    // The question and the typing indicator; the empty reply is not drawn.
    expect(screen.getAllByRole('listitem')).toHaveLength(2);
    scroll.mockClear();

    scrolledTo(screen.getByRole('list', { name: 'Chat messages' }), 51);
    rerender(<MessageList messages={[first[0], msg('2', 'assistant', 'growing')]} isLoading={false} />);
    rerender(<MessageList messages={[first[0], msg('2', 'assistant', 'growing more')]} isLoading={false} />);
    const stored = [msg('s1', 'user', 'q'), msg('s2', 'assistant', 'done')];
    rerender(<MessageList messages={stored} isLoading={false} />);
    expect(scroll).not.toHaveBeenCalled();

    // A send adds the user's message and the empty reply in one go.
    const sent = [...stored, msg('3', 'user', 'again'), msg('4', 'assistant', '')];
    rerender(<MessageList messages={sent} isLoading />);
    expect(scroll).toHaveBeenCalled();
    scroll.mockClear();
    rerender(<MessageList messages={[...sent, msg('5', 'assistant', 'Sorry')]} isLoading={false} />);
    expect(scroll).toHaveBeenCalledTimes(1);
  });

  it('on its own way down to the end after a send it still follows; the user scrolling up stops it', () => {
    const scroll = vi.fn();
    Element.prototype.scrollIntoView = scroll;
    const list = () => screen.getByRole('list', { name: 'Chat messages' });
    const asked = [msg('1', 'user', 'q'), msg('2', 'assistant', '')];
    const { rerender } = render(<MessageList messages={[]} isLoading={false} />);
    for (const [between, followed] of [[[300, 100], 1], [[300, 350], 0]] as const) {
      rerender(<MessageList messages={[]} isLoading={false} />);
      scrolledTo(list(), 500);
      scroll.mockClear();
      rerender(<MessageList messages={asked} isLoading />);
      const sent = scroll.mock.calls.length;
      expect(sent).toBeGreaterThan(0);
      // The scroll events on the way: these distances from the bottom, one after the other.
      for (const fromBottom of between) scrolledTo(list(), fromBottom);
      rerender(<MessageList messages={[...asked, msg('3', 'assistant', 'Sorry')]} isLoading={false} />);
      expect(scroll).toHaveBeenCalledTimes(sent + followed);
    }
  });

  it('another conversation loaded in its place does not scroll', () => {
    const scroll = vi.fn();
    Element.prototype.scrollIntoView = scroll;
    const { rerender } = render(<MessageList messages={[msg('1', 'user', 'q')]} isLoading={false} />);
    scrolledTo(screen.getByRole('list'), 200);
    rerender(<MessageList messages={[msg('a', 'user', 'x'), msg('b', 'assistant', 'y'), msg('c', 'user', 'z')]} isLoading={false} />);
    expect(scroll).not.toHaveBeenCalled();
    // Nor one opened in the empty list of a new chat: it starts at its top.
    rerender(<MessageList messages={[]} isLoading={false} />);
    rerender(<MessageList messages={[msg('d', 'user', 'x'), msg('e', 'assistant', 'y')]} isLoading={false} />);
    expect(scroll).not.toHaveBeenCalled();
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
