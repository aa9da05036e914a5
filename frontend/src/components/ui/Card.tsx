import { forwardRef, type HTMLAttributes } from 'react';

export const Card = forwardRef<HTMLDivElement, HTMLAttributes<HTMLDivElement>>(function Card({ className = '', children, ...rest }, ref) {
  return (
    <div ref={ref} className={`bg-surface border border-border rounded-card shadow-sm ${className}`.trim()} {...rest}>
      {children}
    </div>
  );
});
