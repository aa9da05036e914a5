/**
 * The text to show for a rejected command: a script error's message, a text
 * as it is, the `message` member of an object (the back end's error), or the
 * fallback. The text is only ever shown as text.
 */
export function errorText(rejection: unknown, fallback: string): string {
  if (rejection instanceof Error) return rejection.message;
  if (typeof rejection === 'string') return rejection;
  if (typeof rejection === 'object' && rejection !== null) {
    const message = (rejection as { message?: unknown }).message;
    if (typeof message === 'string') return message;
  }
  return fallback;
}
