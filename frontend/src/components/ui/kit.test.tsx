import { fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { Button, Card, Modal, ProgressBar, Spinner, StatusBadge } from '.';

describe('ProgressBar', () => {
  it.each([
    { input: -5, label: '0%', width: '0%', now: '0' },
    { input: 150, label: '100%', width: '100%', now: '100' },
    { input: 33.6, label: '34%', width: '33.6%', now: '33.6' },
  ])('clamps $input for the label, the fill and aria-valuenow', ({ input, label, width, now }) => {
    render(<ProgressBar percentage={input} />);
    const bar = screen.getByRole('progressbar');
    expect(screen.getByText(label)).toBeInTheDocument();
    expect(bar).toHaveAttribute('aria-valuenow', now);
    expect(bar).toHaveAccessibleName(`Progress: ${label}`);
    expect((bar.firstElementChild as HTMLElement).style.width).toBe(width);
  });

  it('draws the track alone without the label', () => {
    const { container } = render(<ProgressBar percentage={50} showLabel={false} />);
    expect(container.textContent).toBe('');
    expect(screen.getByRole('progressbar')).toBeInTheDocument();
  });
});

describe('StatusBadge', () => {
  it.each([
    ['installed', 'Installed', 'bg-green-pale', 'text-success'],
    ['update_available', 'Update Available', 'bg-purple-pale', 'text-primary'],
    ['not_installed', 'Not Installed', 'bg-gray-pale', 'text-text-secondary'],
    ['installing', 'Installing', 'bg-amber-pale', 'text-warning'],
    ['updating', 'Updating', 'bg-amber-pale', 'text-warning'],
  ])('%s reads "%s"', (status, text, background, colour) => {
    render(<StatusBadge status={status} data-testid="badge" />);
    const badge = screen.getByTestId('badge');
    expect(badge).toHaveTextContent(text);
    expect(badge).toHaveClass('rounded-full', background, colour);
  });

  it.each(['broken', 'toString', ''])('an unknown status "%s" draws an empty pill without colours', (status) => {
    render(<StatusBadge status={status} data-testid="badge" />);
    const badge = screen.getByTestId('badge');
    expect(badge).toBeEmptyDOMElement();
    expect(badge.className).not.toMatch(/bg-|text-(success|primary|warning|text)/);
  });
});

describe('Modal', () => {
  function open(onClose = vi.fn(), title: string | null = 'Sign Out') {
    render(
      <Modal isOpen onClose={onClose} title={title ?? undefined}>
        <p>Body text</p>
      </Modal>,
    );
    return onClose;
  }

  it('renders nothing while closed', () => {
    const { container } = render(<Modal isOpen={false} onClose={() => undefined} title="X" />);
    expect(container).toBeEmptyDOMElement();
  });

  it('is a labelled modal dialog with a close button', () => {
    open();
    const dialog = screen.getByRole('dialog');
    expect(dialog).toHaveAttribute('aria-modal', 'true');
    expect(dialog).toHaveAttribute('aria-labelledby', 'modal-title');
    expect(dialog).toHaveAccessibleName('Sign Out');
    expect(screen.getByRole('heading', { level: 2 })).toHaveAttribute('id', 'modal-title');
  });

  it('without a title keeps the close button and carries no aria-labelledby', () => {
    open(vi.fn(), null);
    expect(screen.getByRole('dialog')).not.toHaveAttribute('aria-labelledby');
    expect(screen.getByRole('button', { name: 'Close modal' })).toBeInTheDocument();
  });

  it.each([
    ['Escape', () => fireEvent.keyDown(document, { key: 'Escape' })],
    ['the backdrop', () => fireEvent.click(screen.getByRole('dialog').firstElementChild!)],
    ['the close button', () => fireEvent.click(screen.getByRole('button', { name: 'Close modal' }))],
  ])('%s calls onClose once', (_name, act) => {
    const onClose = open();
    act();
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('ignores clicks in the panel and other keys', () => {
    const onClose = open();
    fireEvent.click(screen.getByText('Body text'));
    fireEvent.keyDown(document, { key: 'Enter' });
    expect(onClose).not.toHaveBeenCalled();
  });

  it('locks the page while open and resets the overflow to empty afterwards', () => {
    document.body.style.overflow = 'scroll';
    const { rerender, unmount } = render(<Modal isOpen onClose={() => undefined} />);
    expect(document.body.style.overflow).toBe('hidden');
    rerender(<Modal isOpen={false} onClose={() => undefined} />);
    expect(document.body.style.overflow).toBe('');
    rerender(<Modal isOpen onClose={() => undefined} />);
    unmount();
    expect(document.body.style.overflow).toBe('');
  });

  it('draws outside the containers of the page, straight into the body', () => {
    render(
      <div className="space-y-6" data-testid="page">
        <p>Above</p>
        <Modal isOpen onClose={() => undefined} title="Reset Settings" />
      </div>,
    );
    const dialog = screen.getByRole('dialog');
    expect(dialog.parentElement).toBe(document.body);
    expect(screen.getByTestId('page')).not.toContainElement(dialog);
  });

  it('takes the focus, keeps Tab inside and gives the focus back on closing', async () => {
    const user = userEvent.setup();
    function Page({ open }: { open: boolean }) {
      return (
        <>
          <button type="button">Opener</button>
          <Modal isOpen={open} onClose={() => undefined} title="Confirm">
            <button type="button">Cancel</button>
            <button type="button">Confirm</button>
          </Modal>
          <button type="button">Behind</button>
        </>
      );
    }
    const { rerender } = render(<Page open={false} />);
    screen.getByRole('button', { name: 'Opener' }).focus();
    rerender(<Page open />);
    const dialog = screen.getByRole('dialog');
    expect(dialog).toContainElement(document.activeElement as HTMLElement);
    const visited: string[] = [];
    for (let i = 0; i < 4; i++) {
      await user.tab();
      visited.push(document.activeElement?.textContent || document.activeElement?.getAttribute('aria-label') || '');
    }
    expect(visited).toEqual(['Close modal', 'Cancel', 'Confirm', 'Close modal']);
    await user.tab({ shift: true });
    expect(document.activeElement).toHaveTextContent('Confirm');
    screen.getByRole('button', { name: 'Behind', hidden: true }).focus();
    expect(dialog).toContainElement(document.activeElement as HTMLElement);
    rerender(<Page open={false} />);
    expect(document.activeElement).toHaveTextContent('Opener');
  });

  it('stops listening to Escape once closed', () => {
    const onClose = vi.fn();
    const { rerender } = render(<Modal isOpen onClose={onClose} />);
    rerender(<Modal isOpen={false} onClose={onClose} />);
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe('Button', () => {
  it('submits its form when no type is given', async () => {
    const onSubmit = vi.fn((e: React.FormEvent) => e.preventDefault());
    render(
      <form onSubmit={onSubmit}>
        <Button>Go</Button>
      </form>,
    );
    await userEvent.click(screen.getByRole('button', { name: 'Go' }));
    expect(onSubmit).toHaveBeenCalledTimes(1);
  });

  it('appends the class name and passes other properties on', () => {
    render(
      <Button variant="danger" size="lg" className="w-full" disabled aria-describedby="x">
        Delete
      </Button>,
    );
    const button = screen.getByRole('button', { name: 'Delete' });
    expect(button).toBeDisabled();
    expect(button).toHaveAttribute('aria-describedby', 'x');
    expect(button).toHaveClass('bg-danger-fill', 'px-6', 'py-3', 'text-base', 'w-full');
    expect(button.className.endsWith('w-full')).toBe(true);
  });

  it('while busy is disabled, announced as busy, named by its label alone and fully opaque', () => {
    render(
      <Button busy variant="primary">
        Installing...
      </Button>,
    );
    const button = screen.getByRole('button', { name: 'Installing...' });
    expect(button).toBeDisabled();
    expect(button).toHaveAttribute('aria-busy', 'true');
    expect(button).toHaveClass('aria-busy:opacity-100');
    const ring = button.querySelector('[data-busy-ring]');
    expect(ring).toHaveAttribute('aria-hidden', 'true');
    expect(ring).toHaveClass('border-t-current');
  });
});

describe('Spinner and Card', () => {
  it('the spinner is a status named by its label', () => {
    render(<Spinner size="lg" label="Loading..." />);
    expect(screen.getByRole('status')).toHaveAccessibleName('Loading...');
    render(<Spinner />);
    expect(screen.getAllByRole('status')[1]).toHaveAccessibleName('Loading');
  });

  it('the card passes properties to its block', () => {
    render(<Card className="p-4" data-testid="card">x</Card>);
    expect(screen.getByTestId('card')).toHaveClass('bg-surface', 'rounded-card', 'p-4');
  });
});
