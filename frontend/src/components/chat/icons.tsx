import { outline as icon } from '../icons';

export const EnvelopeIcon = icon(
  <>
    <rect x="2.75" y="5" width="18.5" height="14" rx="2" />
    <path d="m3.5 6.5 8.5 6 8.5-6" />
  </>,
);
export const PhoneIcon = icon(
  <>
    <rect x="6.5" y="2.75" width="11" height="18.5" rx="2" />
    <path d="M10.5 18h3" />
  </>,
);
export const CheckCircleIcon = icon(
  <>
    <circle cx="12" cy="12" r="9" />
    <path d="m8.25 12.25 2.5 2.5 5-5.25" />
  </>,
);
export const SparklesIcon = icon(
  <>
    <path d="M9.5 4 11 8.5 15.5 10 11 11.5 9.5 16 8 11.5 3.5 10 8 8.5z" />
    <path d="M17.5 14.5 18.25 16.75 20.5 17.5 18.25 18.25 17.5 20.5 16.75 18.25 14.5 17.5 16.75 16.75z" />
    <path d="M17.5 3 18 4.5 19.5 5 18 5.5 17.5 7 17 5.5 15.5 5 17 4.5z" />
  </>,
);
export const ClockIcon = icon(
  <>
    <circle cx="12" cy="12" r="9" />
    <path d="M12 7.5V12l3 2" />
  </>,
);
export const TrashIcon = icon(
  <path d="M4.5 6.5h15M9.5 6.5V4.75h5V6.5M6.5 6.5l.75 12.75a1.5 1.5 0 0 0 1.5 1.25h6.5a1.5 1.5 0 0 0 1.5-1.25L17.5 6.5M10 10.5v6M14 10.5v6" />,
);
export const PaperPlaneIcon = icon(<path d="M4 12 3 4l18 8-18 8zM4 12h8" />);
export const LightBulbIcon = icon(
  <path d="M9.5 18h5M10 21h4M12 3a6 6 0 0 0-3.5 10.9c.6.45 1 1.1 1 1.85V16h5v-.25c0-.75.4-1.4 1-1.85A6 6 0 0 0 12 3z" />,
);
export const ChevronRightIcon = icon(<path d="m9 6 6 6-6 6" />);
export const ClipboardIcon = icon(
  <>
    <rect x="5.5" y="4.5" width="13" height="16.5" rx="2" />
    <path d="M9 4.5V3.5h6v1M9 4.5a1 1 0 0 0 1 1h4a1 1 0 0 0 1-1" />
  </>,
);
export const CheckIcon = icon(<path d="m5 12.5 4.5 4.5L19 7.5" />);
