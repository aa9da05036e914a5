import type { ComponentType, InputHTMLAttributes, ReactNode, Ref } from 'react';
import { Button } from '../../components/ui';

const FIELD =
  'mt-1 w-full rounded-lg border border-border bg-background px-3 py-2 text-sm text-text-primary ' +
  'placeholder:text-text-secondary focus:outline-none focus:border-primary focus:ring-1 focus:ring-primary ' +
  'disabled:opacity-50';

interface FieldProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'onChange'> {
  id: string;
  label: string;
  onChange: (value: string) => void;
  hint?: string;
  inputRef?: Ref<HTMLInputElement>;
}

export function Field({ id, label, onChange, hint, inputRef, ...input }: FieldProps) {
  return (
    <div>
      <label htmlFor={id} className="block text-sm font-medium text-text-primary">
        {label}
      </label>
      <input ref={inputRef} id={id} onChange={(e) => onChange(e.target.value)} className={FIELD} {...input} />
      {hint && <p className="mt-1 text-xs text-text-secondary">{hint}</p>}
    </div>
  );
}

export function StepHeading({ title, children, small = true }: { title: string; children: ReactNode; small?: boolean }) {
  return (
    <>
      <h1 className="text-2xl font-semibold text-text-primary text-center">{title}</h1>
      <p className={`mt-2 text-text-secondary text-center ${small ? 'text-sm' : ''}`}>{children}</p>
    </>
  );
}

export function ErrorAlert({ error }: { error: string | null }) {
  if (!error) return null;
  return (
    <div role="alert" className="mt-4 alert-error rounded-lg px-4 py-3 text-sm">
      {error}
    </div>
  );
}

/** The round header of the code and phone steps. */
export function StepIcon({ icon: Icon }: { icon: ComponentType<{ size?: number }> }) {
  return (
    <div className="mx-auto mb-4 w-14 h-14 rounded-full bg-primary-10 text-primary flex items-center justify-center">
      <Icon size={28} />
    </div>
  );
}

interface ActionButtonProps {
  label: string;
  busyLabel: string;
  busy: boolean;
  disabled?: boolean;
  type?: 'submit' | 'button';
  onClick?: () => void;
  className?: string;
}

export function ActionButton({ label, busyLabel, busy, disabled = false, type = 'submit', onClick, className = '' }: ActionButtonProps) {
  return (
    <Button type={type} variant="primary" size="md" className={`w-full ${className}`} busy={busy} disabled={disabled} onClick={onClick}>
      {busy ? busyLabel.trim() : label}
    </Button>
  );
}

export function TextButton({ children, onClick, disabled = false }: { children: ReactNode; onClick: () => void; disabled?: boolean }) {
  return (
    <button
      type="button"
      onClick={onClick}
      disabled={disabled}
      className="text-primary font-medium hover:underline disabled:opacity-50 disabled:no-underline"
    >
      {children}
    </button>
  );
}

export function BackButton({ children, onClick, disabled }: { children: ReactNode; onClick: () => void; disabled: boolean }) {
  return (
    <button
      type="button"
      onClick={onClick}
      disabled={disabled}
      className="mt-4 w-full text-center text-sm text-text-secondary hover:text-text-primary"
    >
      {children}
    </button>
  );
}

/** "Didn't receive the code?" with the resend button and its countdown. */
export function ResendLine({ cooldown, busy, onResend }: { cooldown: number; busy: boolean; onResend: () => void }) {
  return (
    <p className="mt-4 text-center text-sm text-text-secondary">
      Didn&apos;t receive the code?{' '}
      <TextButton onClick={onResend} disabled={busy || cooldown > 0}>
        {cooldown > 0 ? `Resend in ${cooldown}s` : 'Resend code'}
      </TextButton>
    </p>
  );
}
