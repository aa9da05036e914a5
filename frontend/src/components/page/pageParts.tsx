import { useEffect, useRef, type ReactNode, type SVGProps } from 'react';
import { Spinner } from '../ui';

/** Token colours at a fixed strength, for tinted boxes and pills. */
export const TINT = {
  errorBox:
    'border border-[color:color-mix(in_srgb,var(--color-error)_30%,transparent)] ' +
    'bg-[color:color-mix(in_srgb,var(--color-error)_10%,transparent)]',
  warningBox:
    'border border-[color:color-mix(in_srgb,var(--color-warning)_30%,transparent)] ' +
    'bg-[color:color-mix(in_srgb,var(--color-warning)_10%,transparent)]',
  successBorder: '!border-[color:color-mix(in_srgb,var(--color-success)_30%,transparent)]',
  primaryPill: 'bg-[color:color-mix(in_srgb,var(--color-primary)_15%,transparent)] text-primary',
  successPill: 'bg-[color:color-mix(in_srgb,var(--color-success)_15%,transparent)] text-success',
} as const;

/** The large spinner a page shows alone while its data loads. */
export function PageSpinner({ label }: { label: string }) {
  return (
    <div className="flex justify-center p-12">
      <Spinner size="lg" label={label} />
    </div>
  );
}

/** Scrolls the element into view when it appears, as little as needed. */
export function useRevealOnShow<T extends HTMLElement>() {
  const ref = useRef<T>(null);
  useEffect(() => {
    ref.current?.scrollIntoView?.({ block: 'nearest' });
  }, []);
  return ref;
}

/** A page's error, announced as an alert and brought into view when it appears. */
export function ErrorAlert({ children, className = '' }: { children: ReactNode; className?: string }) {
  const ref = useRevealOnShow<HTMLDivElement>();
  return (
    <div ref={ref} role="alert" className={`rounded-lg px-4 py-3 text-sm text-error ${TINT.errorBox} ${className}`.trim()}>
      {children}
    </div>
  );
}

type IconProps = SVGProps<SVGSVGElement> & { size?: number };

const GLYPH = { viewBox: '0 0 24 24', fill: 'none', stroke: 'currentColor', strokeLinecap: 'round' } as const;

function icon(path: ReactNode, strokeWidth = 2) {
  return ({ size = 16, ...rest }: IconProps) => (
    <svg {...GLYPH} width={size} height={size} strokeWidth={strokeWidth} aria-hidden="true" {...rest}>
      {path}
    </svg>
  );
}

export const CheckIcon = icon(<path d="m5 12.5 4.5 4.5L19 7.5" />);
export const CrossIcon = icon(<path d="M6 6l12 12M18 6 6 18" />);
export const DashIcon = icon(<path d="M6 12h12" />);
export const ChevronLeftIcon = icon(<path d="m15 18-6-6 6-6" />);
export const StorageIcon = icon(
  <>
    <ellipse cx="12" cy="5.5" rx="7.5" ry="2.75" />
    <path d="M4.5 5.5v13c0 1.5 3.4 2.75 7.5 2.75s7.5-1.25 7.5-2.75v-13M4.5 12c0 1.5 3.4 2.75 7.5 2.75s7.5-1.25 7.5-2.75" />
  </>,
  1.75,
);
export const CircleCheckIcon = icon(
  <>
    <circle cx="12" cy="12" r="9.25" />
    <path d="m8 12.5 2.75 2.75L16 9.5" />
  </>,
);
export const CircleAlertIcon = icon(
  <>
    <circle cx="12" cy="12" r="9.25" />
    <path d="M12 7.5v5.5M12 16.5h.01" />
  </>,
);

/** A two-column list of labels and values. */
export function InfoList({ rows }: { rows: Array<[string, ReactNode]> }) {
  return (
    <dl className="grid grid-cols-2 gap-x-4 gap-y-2 text-sm">
      {rows.map(([label, value]) => (
        <div key={label} className="contents">
          <dt className="text-text-secondary">{label}</dt>
          <dd className="text-text-primary">{value}</dd>
        </div>
      ))}
    </dl>
  );
}
