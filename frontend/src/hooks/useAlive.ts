import { useCallback, useEffect, useRef } from 'react';

/**
 * For work that goes on after an await: true while the component is mounted.
 * An answer that arrives after it is gone must set no state of it.
 */
export function useAlive(): () => boolean {
  const alive = useRef(false);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return useCallback(() => alive.current, []);
}
