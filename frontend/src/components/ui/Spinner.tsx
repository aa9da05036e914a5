export type SpinnerSize = 'sm' | 'md' | 'lg';

const RINGS: Record<SpinnerSize, string> = {
  sm: 'w-4 h-4 border-2',
  md: 'w-6 h-6 border-2',
  lg: 'w-10 h-10 border-[3px]',
};

export interface SpinnerProps {
  size?: SpinnerSize;
  className?: string;
  label?: string;
}

export function Spinner({ size = 'md', className = '', label = 'Loading' }: SpinnerProps) {
  return (
    <div role="status" aria-label={label} className={`inline-flex ${className}`.trim()}>
      <div className={`${RINGS[size]} rounded-full border-primary-30 border-t-primary-full animate-spin`} />
      <span className="sr-only">{label}</span>
    </div>
  );
}
