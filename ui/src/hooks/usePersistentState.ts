import { useCallback, useState } from "react";
import { readJson, writeJson } from "../lib/storage";

/** State kept as JSON in local storage: read once, written on every change, storage errors ignored. */
export function usePersistentState<T>(key: string, initial: T, accept: (v: unknown) => boolean = () => true) {
  const [value, setValue] = useState<T>(() => {
    const stored = readJson<unknown>(key, initial);
    return accept(stored) ? (stored as T) : initial;
  });
  const set = useCallback(
    (next: T | ((prev: T) => T)) => {
      setValue((prev) => {
        const v = typeof next === "function" ? (next as (p: T) => T)(prev) : next;
        writeJson(key, v);
        return v;
      });
    },
    [key],
  );
  return [value, set] as const;
}
