export interface ProgressBarProps {
  percentage: number;
  showLabel?: boolean;
  className?: string;
}

export function ProgressBar({ percentage, showLabel = true, className = '' }: ProgressBarProps) {
  const value = Math.min(100, Math.max(0, percentage));
  const rounded = Math.round(value);
  return (
    <div className={className}>
      {showLabel && (
        <div className="mb-1 text-right text-xs font-medium text-text-secondary">{`${rounded}%`}</div>
      )}
      <div
        role="progressbar"
        aria-valuenow={value}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-label={`Progress: ${rounded}%`}
        className="w-full h-2 bg-background border border-border rounded-full overflow-hidden"
      >
        <div
          className="h-full bg-primary rounded-full transition-[width] duration-300 ease-out"
          style={{ width: `${value}%` }}
        />
      </div>
    </div>
  );
}
