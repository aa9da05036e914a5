import type { HTMLAttributes } from 'react';

export function Card({ className = '', children, ...rest }: HTMLAttributes<HTMLDivElement>) {
  return (
    <div className={`bg-surface border border-border rounded-card shadow-sm ${className}`.trim()} {...rest}>
      {children}
    </div>
  );
}
