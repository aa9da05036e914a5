import { useEffect, useState } from 'react';

/** Below this inner width the navigation column gives way to a drawer. */
export const DRAWER_BELOW_PX = 768;

/** True while the window's inner width is below `limit`; re-measured on resize. */
export function useNarrowWindow(limit = DRAWER_BELOW_PX): boolean {
  const [narrow, setNarrow] = useState(() => window.innerWidth < limit);
  useEffect(() => {
    const measure = () => setNarrow(window.innerWidth < limit);
    measure();
    window.addEventListener('resize', measure);
    return () => window.removeEventListener('resize', measure);
  }, [limit]);
  return narrow;
}
