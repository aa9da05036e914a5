import type { ReactNode } from 'react';
import { Card } from '../../components/ui';

export function SettingsSection({ title, children }: { title: string; children: ReactNode }) {
  return (
    <Card className="p-5">
      <h2 className="mb-4 text-sm font-semibold text-text-primary">{title}</h2>
      <div className="space-y-4">{children}</div>
    </Card>
  );
}

export interface SettingsRowProps {
  label: string;
  description: string;
  children: ReactNode;
}

export function SettingsRow({ label, description, children }: SettingsRowProps) {
  return (
    <div className="flex items-center justify-between gap-4">
      <div>
        <p className="text-sm font-medium text-text-primary">{label}</p>
        <p className="text-xs text-text-secondary">{description}</p>
      </div>
      {children}
    </div>
  );
}

export interface SelectProps {
  label: string;
  value: string;
  options: Array<[string, string]>;
  onChange: (value: string) => void;
}

/**
 * A native select; its options are [label, value] pairs. A value outside
 * them (stored by another version, or by hand) shows as it is, as one more
 * option, until the user picks another; a native select would show its first
 * option instead and so claim a value that is not stored.
 */
export function Select({ label, value, options, onChange }: SelectProps) {
  const known = options.some(([, optionValue]) => optionValue === value);
  return (
    <select
      aria-label={label}
      value={value}
      onChange={(e) => onChange(e.target.value)}
      className="rounded-lg border border-border bg-background px-3 py-1.5 text-sm text-text-primary focus:outline-none focus:border-primary focus:ring-1 focus:ring-primary"
    >
      {options.map(([text, optionValue]) => (
        <option key={optionValue} value={optionValue}>
          {text}
        </option>
      ))}
      {!known && <option value={value}>{value}</option>}
    </select>
  );
}

export function Switch({ label, checked, onChange }: { label: string; checked: boolean; onChange: () => void }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      onClick={onChange}
      className={`relative inline-flex h-6 w-11 shrink-0 rounded-full transition-colors ${
        checked ? 'bg-primary' : 'bg-gray-light'
      }`}
    >
      <span
        aria-hidden="true"
        className={`absolute top-1 h-4 w-4 rounded-full bg-white transition-[left] ${checked ? 'left-6' : 'left-1'}`}
      />
    </button>
  );
}
