import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { ThinkingBlock } from './MarkdownContent';

describe('ThinkingBlock', () => {
  it('folds two think sections behind a toggle and shows the answer', async () => {
    render(<ThinkingBlock text={'<think>a</think><think>b</think>Short answer'} />);
    const toggle = screen.getByRole('button', { name: 'Thought process (2 steps)' });
    expect(screen.getByText('Short answer')).toBeInTheDocument();
    expect(screen.queryByText(/^a/)).not.toBeInTheDocument();
    await userEvent.click(toggle);
    expect(toggle).toHaveAccessibleName('Hide thinking (2 steps)');
    expect(screen.getByText((_, el) => el?.textContent === 'a\n\nb' && el.tagName === 'DIV')).toBeInTheDocument();
  });

  it('shows one step in the singular and an unclosed section as text', () => {
    const { rerender } = render(<ThinkingBlock text="<think>x</think>" />);
    expect(screen.getByRole('button', { name: 'Thought process (1 step)' })).toBeInTheDocument();
    rerender(<ThinkingBlock text="<think>still thinking" />);
    expect(screen.getByText('<think>still thinking')).toBeInTheDocument();
  });

  it('draws model text as text and links only web addresses', () => {
    const { container } = render(
      <ThinkingBlock text={'<img src=x onerror=alert(1)> [ok](https://e.org) [bad](javascript:alert(1))'} />,
    );
    expect(container.querySelector('img')).toBeNull();
    expect(screen.getByRole('link', { name: 'ok' })).toHaveAttribute('rel', 'noopener noreferrer');
    expect(screen.getByRole('link', { name: 'ok' })).toHaveAttribute('target', '_blank');
    expect(screen.queryByRole('link', { name: 'bad' })).toBeNull();
    expect(screen.getByText('bad')).toBeInTheDocument();
  });
});

describe('CodeBlock', () => {
  it('labels the language, copies the plain code and says "Copied" for two seconds', async () => {
    const writeText = vi.fn(async () => undefined);
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText } });
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      render(<ThinkingBlock text={'```Python\nprint("<b>")\n```'} />);
      expect(screen.getByText('Python')).toBeInTheDocument();
      expect(document.querySelector('pre b')).toBeNull();
      await act(async () => screen.getByRole('button', { name: 'Copy' }).click());
      expect(writeText).toHaveBeenCalledWith('print("<b>")');
      expect(screen.getByRole('button', { name: 'Copied' })).toBeInTheDocument();
      await act(async () => vi.advanceTimersByTime(2000));
      expect(screen.getByRole('button', { name: 'Copy' })).toBeInTheDocument();

      writeText.mockRejectedValueOnce(new Error('denied'));
      await act(async () => screen.getByRole('button', { name: 'Copy' }).click());
      expect(screen.getByRole('button', { name: 'Copy' })).toBeInTheDocument();
    } finally {
      vi.useRealTimers();
    }
  });

  it('labels a fence without a language "code" and marks each run with its kind', () => {
    render(<ThinkingBlock text={'```\nreturn 1\n```'} />);
    expect(screen.getByText('code')).toBeInTheDocument();
    expect(screen.getByText('return')).toHaveClass('code-keyword');
    expect(screen.getByText('1')).toHaveClass('code-number');
  });
});
