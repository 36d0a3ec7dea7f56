import { useCallback, useLayoutEffect, useRef } from "react";

/** A stable function that always calls the newest closure (for event handlers and timers). */
export function useLatest<A extends unknown[], R>(fn: (...args: A) => R): (...args: A) => R {
  const ref = useRef(fn);
  useLayoutEffect(() => {
    ref.current = fn;
  });
  return useCallback((...args: A) => ref.current(...args), []);
}
