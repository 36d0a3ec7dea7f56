import { useEffect, type RefObject } from "react";
import { holdFocus } from "../lib/focusTrap";
import { useLatest } from "./useLatest";

/**
 * A dialog takes the focus when it opens, keeps Tab inside while it is open, and gives the focus
 * back when it closes: to `returnTo()` when that names an element on the page, else to what had it
 * before. The focus stays where it is when the user moved it elsewhere meanwhile.
 */
export function useFocusTrap(root: RefObject<HTMLElement | null>, returnTo?: () => HTMLElement | null | undefined): void {
  const target = useLatest(() => returnTo?.());
  useEffect(() => {
    const el = root.current;
    if (!el) return;
    const doc = el.ownerDocument;
    const before = doc.activeElement instanceof HTMLElement ? doc.activeElement : null;
    const release = holdFocus(el);
    if (!el.contains(doc.activeElement)) el.focus({ preventScroll: true });
    return () => {
      release();
      const now = doc.activeElement;
      if (now && now !== doc.body && !el.contains(now)) return;
      const back = target() ?? before;
      if (back?.isConnected) back.focus({ preventScroll: true });
    };
  }, [root, target]);
}
