import type { HTMLAttributes } from 'react';

export type ModelStatus = 'installed' | 'update_available' | 'not_installed' | 'installing' | 'updating';

const BADGES: Record<ModelStatus, { text: string; colours: string }> = {
  installed: { text: 'Installed', colours: 'bg-green-pale text-success' },
  update_available: { text: 'Update Available', colours: 'bg-purple-pale text-primary' },
  not_installed: { text: 'Not Installed', colours: 'bg-gray-pale text-text-secondary' },
  installing: { text: 'Installing', colours: 'bg-amber-pale text-warning' },
  updating: { text: 'Updating', colours: 'bg-amber-pale text-warning' },
};

export interface StatusBadgeProps extends HTMLAttributes<HTMLSpanElement> {
  status: string;
}

export function StatusBadge({ status, className = '', ...rest }: StatusBadgeProps) {
  const badge = Object.prototype.hasOwnProperty.call(BADGES, status) ? BADGES[status as ModelStatus] : undefined;
  return (
    <span
      className={`inline-flex shrink-0 items-center whitespace-nowrap rounded-full px-2.5 py-0.5 text-xs font-medium ${badge ? `light-tokens ${badge.colours}` : ''} ${className}`
        .replace(/\s+/g, ' ')
        .trim()}
      {...rest}
    >
      {badge?.text ?? ''}
    </span>
  );
}
