import { useEffect, useLayoutEffect, useRef, type RefObject } from 'react';

/**
 * Keeps the keyboard focus in a block whose controls come and go (a card whose Install
 * button becomes a busy one, then Uninstall): when the focused control is removed or
 * disabled, the focus falls to the document's body; after each drawing the block takes it
 * back (the block needs tabIndex -1). Focus the user moved elsewhere, by keyboard or with a
 * press outside, is left alone.
 */
export function useKeepFocus<T extends HTMLElement>(): RefObject<T> {
  const ref = useRef<T>(null);
  const held = useRef(false);

  useEffect(() => {
    const block = ref.current;
    if (!block) return undefined;
    const onIn = () => (held.current = true);
    const onOut = (event: FocusEvent) => {
      if (event.relatedTarget instanceof Node && !block.contains(event.relatedTarget)) held.current = false;
    };
    const onPress = (event: PointerEvent) => {
      if (!(event.target instanceof Node && block.contains(event.target))) held.current = false;
    };
    block.addEventListener('focusin', onIn);
    block.addEventListener('focusout', onOut);
    document.addEventListener('pointerdown', onPress, true);
    return () => {
      block.removeEventListener('focusin', onIn);
      block.removeEventListener('focusout', onOut);
      document.removeEventListener('pointerdown', onPress, true);
    };
  }, []);

  // After every drawing: the control that held the focus may be gone or disabled.
  useLayoutEffect(() => {
    const at = document.activeElement;
    const lost = at === null || at === document.body || (at instanceof HTMLButtonElement && at.disabled);
    if (held.current && lost && ref.current?.isConnected) ref.current.focus();
  });

  return ref;
}
