import { useMemo, useRef } from 'react';

/**
 * `read(previous, ...input)` for the latest input, where `previous` is what
 * it gave for the input before: a streamed text is read again only where it
 * grew.
 */
export function useGrowing<Input extends unknown[], Read>(read: (previous: Read | null, ...input: Input) => Read, ...input: Input): Read {
  const last = useRef<Read | null>(null);
  // The input is the dependency list itself, which the hook rules cannot read.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const result = useMemo(() => read(last.current, ...input), [read, ...input]);
  last.current = result;
  return result;
}
