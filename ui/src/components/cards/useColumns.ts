import { useLayoutEffect, useState, type RefObject } from "react";
import { columnCount, nextGridWidth } from "../../lib/cards";

/** The grid's width, starting at 900 px, ignoring jitter that doesn't change the column count. */
export function useColumns(ref: RefObject<HTMLElement | null>, target: number): { width: number; columns: number } {
  const [width, setWidth] = useState(900);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const measure = () => setWidth((prev) => nextGridWidth(prev, el.clientWidth, target));
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, [ref, target]);
  return { width, columns: columnCount(width, target) };
}
