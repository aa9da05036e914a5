import type { ReactNode, SVGProps } from 'react';

interface IconProps extends Omit<SVGProps<SVGSVGElement>, 'children'> {
  size?: number;
  strokeWidth?: number;
}

export function outline(paths: ReactNode) {
  return function OutlineIcon({ size = 24, strokeWidth = 1.5, ...rest }: IconProps) {
    return (
      <svg
        xmlns="http://www.w3.org/2000/svg"
        viewBox="0 0 24 24"
        width={size}
        height={size}
        fill="none"
        stroke="currentColor"
        strokeWidth={strokeWidth}
        strokeLinecap="round"
        strokeLinejoin="round"
        aria-hidden="true"
        focusable="false"
        {...rest}
      >
        {paths}
      </svg>
    );
  };
}

export const ChatIcon = outline(
  <>
    <path d="M4 5.5A2.5 2.5 0 0 1 6.5 3h11A2.5 2.5 0 0 1 20 5.5v8a2.5 2.5 0 0 1-2.5 2.5H10l-4.5 4v-4A2.5 2.5 0 0 1 4 13.5z" />
    <path d="M8.5 9.5h.01M12 9.5h.01M15.5 9.5h.01" strokeWidth={2.25} />
  </>,
);
export const CubeIcon = outline(
  <>
    <path d="M12 2.75 20.25 7.25v9.5L12 21.25 3.75 16.75v-9.5z" />
    <path d="M3.75 7.25 12 11.75l8.25-4.5M12 11.75v9.5" />
  </>,
);
export const PuzzleIcon = outline(
  <path d="M9 4.5a2 2 0 1 1 4 0V6h4.5v4.5H19a2 2 0 1 1 0 4h-1.5V19H13v-1.5a2 2 0 1 0-4 0V19H4.5v-4.5H6a2 2 0 1 0 0-4H4.5V6H9z" />,
);
export const CreditCardIcon = outline(
  <>
    <rect x="2.75" y="5.25" width="18.5" height="13.5" rx="2" />
    <path d="M2.75 9.75h18.5M6.5 15h3" />
  </>,
);
export const MonitorIcon = outline(
  <>
    <rect x="3" y="4" width="18" height="12" rx="1.5" />
    <path d="M9 20h6M12 16v4" />
  </>,
);
export const TrayArrowDownIcon = outline(
  <>
    <path d="M3.75 13.5h4.5l1.5 2.25h4.5l1.5-2.25h4.5V18a2 2 0 0 1-2 2H5.75a2 2 0 0 1-2-2z" />
    <path d="M3.75 13.5 6 6.75h2.25M20.25 13.5 18 6.75h-2.25M12 3v8.25M9 8.25l3 3 3-3" />
  </>,
);
export const CogIcon = outline(
  <>
    <circle cx="12" cy="12" r="3" />
    <path d="M12 2.75v2.5M12 18.75v2.5M21.25 12h-2.5M5.25 12h-2.5M18.54 5.46l-1.77 1.77M7.23 16.77l-1.77 1.77M18.54 18.54l-1.77-1.77M7.23 7.23 5.46 5.46" />
    <circle cx="12" cy="12" r="6.25" />
  </>,
);
export const SignOutIcon = outline(
  <>
    <path d="M14 4.5H6.5A1.5 1.5 0 0 0 5 6v12a1.5 1.5 0 0 0 1.5 1.5H14" />
    <path d="M10.5 12h10M17.5 8.5 21 12l-3.5 3.5" />
  </>,
);
export const UserIcon = outline(
  <>
    <circle cx="12" cy="8" r="3.75" />
    <path d="M4.5 20.25a7.5 7.5 0 0 1 15 0" />
  </>,
);
export const PaintbrushIcon = outline(
  <>
    <path d="M20.25 3.75 11 13" />
    <path d="M11 13c-1.5-1.5-4-1-5 .75-.75 1.5-.25 3.5-2.25 5.5 2.5.5 5.5 0 7-1.5 1.5-1.25 1.75-3.25.25-4.75z" />
  </>,
);
export const SunIcon = outline(
  <>
    <circle cx="12" cy="12" r="4" />
    <path d="M12 2.5v2M12 19.5v2M21.5 12h-2M4.5 12h-2M18.72 5.28l-1.41 1.41M6.69 17.31l-1.41 1.41M18.72 18.72l-1.41-1.41M6.69 6.69 5.28 5.28" />
  </>,
);
export const MoonIcon = outline(<path d="M20.5 14.5A8.5 8.5 0 0 1 9.5 3.5a8.5 8.5 0 1 0 11 11z" />);
export const MenuIcon = outline(<path d="M3.75 6.75h16.5M3.75 12h16.5M3.75 17.25h16.5" />);
export const ChevronDownIcon = outline(<path d="m6 9 6 6 6-6" />);

/** The close cross of dialogs: a solid drawing on a 20-unit grid. */
export function CloseIcon({ size = 20, ...rest }: { size?: number } & SVGProps<SVGSVGElement>) {
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      viewBox="0 0 20 20"
      width={size}
      height={size}
      fill="currentColor"
      aria-hidden="true"
      focusable="false"
      {...rest}
    >
      <path d="M5.22 5.22a.75.75 0 0 1 1.06 0L10 8.94l3.72-3.72a.75.75 0 1 1 1.06 1.06L11.06 10l3.72 3.72a.75.75 0 1 1-1.06 1.06L10 11.06l-3.72 3.72a.75.75 0 0 1-1.06-1.06L8.94 10 5.22 6.28a.75.75 0 0 1 0-1.06z" />
    </svg>
  );
}
