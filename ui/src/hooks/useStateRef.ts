import { useCallback, useRef, useState, type SetStateAction } from "react";

/**
 * State whose newest value can also be read through `get` at any time, so handlers made once (and
 * kept stable for memoised children) act on what is current rather than on what was rendered.
 * Every change must go through the returned setter.
 */
export function useStateRef<T>(initial: T | (() => T)) {
  const [value, setValue] = useState(initial);
  const ref = useRef(value);
  const set = useCallback((next: SetStateAction<T>) => {
    const v = typeof next === "function" ? (next as (prev: T) => T)(ref.current) : next;
    ref.current = v;
    setValue(v);
  }, []);
  const get = useCallback(() => ref.current, []);
  return [value, set, get] as const;
}
