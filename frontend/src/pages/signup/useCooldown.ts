import { useCallback, useEffect, useRef, useState } from 'react';

/** Seconds a "Resend code" stays unavailable after a code went out. */
export const RESEND_COOLDOWN_S = 60;

/**
 * A countdown in whole seconds. `start` sets it to 60 and runs a single
 * one-second countdown that stops at 0; a start while it runs only resets
 * the value.
 */
export function useCooldown(): [number, () => void] {
  const [seconds, setSeconds] = useState(0);
  const timer = useRef<ReturnType<typeof setInterval>>();

  const stop = () => {
    clearInterval(timer.current);
    timer.current = undefined;
  };

  const start = useCallback(() => {
    setSeconds(RESEND_COOLDOWN_S);
    if (timer.current !== undefined) return;
    timer.current = setInterval(() => setSeconds((s) => Math.max(0, s - 1)), 1000);
  }, []);

  useEffect(() => {
    if (seconds === 0) stop();
  }, [seconds]);

  useEffect(() => stop, []);

  return [seconds, start];
}
