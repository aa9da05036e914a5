import type { ButtonHTMLAttributes } from 'react';

export type ButtonVariant = 'primary' | 'secondary' | 'danger';
export type ButtonSize = 'sm' | 'md' | 'lg';

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  /** Work is under way: disabled, announced as busy, a turning ring before the label. */
  busy?: boolean;
}

const VARIANTS: Record<ButtonVariant, string> = {
  primary: 'bg-primary text-white hover:bg-primary-hover ring-primary-50',
  secondary: 'bg-background text-text-primary border border-border hover:bg-surface-secondary ring-primary-50',
  danger: 'bg-danger-fill text-white hover:bg-danger-fill-hover ring-error-50',
};

const SIZES: Record<ButtonSize, string> = {
  sm: 'px-3 py-1.5 text-sm',
  md: 'px-4 py-2 text-sm',
  lg: 'px-6 py-3 text-base',
};

const BASE =
  'inline-flex items-center justify-center font-medium rounded-button transition-colors ' +
  'focus:outline-none focus:ring-2 focus:ring-offset-2 focus:ring-offset-background ' +
  'disabled:opacity-50 disabled:cursor-not-allowed aria-busy:opacity-100 aria-busy:cursor-progress';

/**
 * The ring of a busy button, in the button's own text colour so it shows on
 * every variant. Hidden from assistive technology: the label names the button.
 */
export function BusyRing() {
  return (
    <span
      aria-hidden="true"
      data-busy-ring=""
      className="mr-2 inline-block w-4 h-4 shrink-0 rounded-full border-2 border-[color-mix(in_srgb,currentColor_30%,transparent)] border-t-current animate-spin"
    />
  );
}

/** A native button; like one, it submits its form unless given a type. */
export function Button({ variant = 'primary', size = 'md', className = '', busy = false, disabled, children, ...rest }: ButtonProps) {
  return (
    <button
      className={`${BASE} ${VARIANTS[variant]} ${SIZES[size]} ${className}`.trim()}
      disabled={busy || disabled}
      aria-busy={busy || undefined}
      {...rest}
    >
      {busy && <BusyRing />}
      {children}
    </button>
  );
}
