/**
 * The text shown for a failed operation: the operation's own fixed text,
 * unless the interface itself raised a script error with a message of its
 * own. A command's rejection (the back end's error object, or a text from
 * the shell) always shows the fixed text.
 */
export function failureText(rejection: unknown, fixed: string): string {
  if (rejection instanceof Error && rejection.message) return rejection.message;
  return fixed;
}
