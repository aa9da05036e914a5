import { services } from '../../services/services';

/**
 * A small line over every page, only when the program runs as the demo: the
 * cloud service it signs in to is the project's local stand-in.
 */
export function DemoNotice() {
  if (!services().facts.demo) return null;
  return (
    <p
      role="note"
      className="pointer-events-none fixed bottom-2 left-1/2 z-50 w-max max-w-[90vw] -translate-x-1/2 rounded-full text-center border border-border bg-surface px-3 py-1 text-xs text-text-secondary shadow"
    >
      Demo: the cloud service is a local stand-in. Any e-mail address signs up; the codes are printed on the terminal.
    </p>
  );
}
