import { useEffect, useRef } from 'react';
import { subscribe, type ShellEvent } from './bridge';

/**
 * Follows one event for the lifetime of a component, only inside the shell.
 * Events after unmounting are ignored, a subscription that completes after
 * unmounting is released at once, and a failed subscription is ignored.
 */
export function useShellEvent<T>(
  inShell: boolean,
  event: string,
  handler: (event: ShellEvent<T>) => void,
): void {
  const handlerRef = useRef(handler);
  handlerRef.current = handler;

  useEffect(() => {
    if (!inShell) return undefined;
    let cancelled = false;
    let release: (() => void) | undefined;
    subscribe<T>(event, (e) => {
      if (!cancelled) handlerRef.current(e);
    })
      .then((unlisten) => {
        if (cancelled) unlisten();
        else release = unlisten;
      })
      .catch(() => undefined);
    return () => {
      cancelled = true;
      release?.();
    };
  }, [inShell, event]);
}
