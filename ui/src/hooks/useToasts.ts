import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from "react";
import { errorText, toastDuration, type Toast, type ToastAction } from "../lib/toasts";
import { ValueSlot } from "../lib/valueSlot";

export interface ToastOptions {
  icon?: string;
  picture?: string;
  tone?: "normal" | "error";
  action?: ToastAction;
  continued?: boolean;
}

let nextId = 1;

/**
 * The toast shown and the calls that change it. The toast itself lives in a slot that only the toast
 * view reads (useShownToast): showing one redraws the toast, not the window.
 */
export function useToasts() {
  const [slot] = useState(() => new ValueSlot<Toast | null>(null));
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const shownId = useRef(0);

  const hide = useCallback(() => {
    clearTimeout(timer.current);
    shownId.current = 0;
    slot.set(null);
  }, [slot]);

  /** Shows a toast in place of the shown one; answers its id. */
  const show = useCallback(
    (text: string, options: ToastOptions = {}): number => {
      const next: Toast = { id: nextId++, text, tone: options.tone ?? "normal", ...options };
      clearTimeout(timer.current);
      shownId.current = next.id;
      slot.set(next);
      timer.current = setTimeout(() => {
        if (shownId.current === next.id) shownId.current = 0;
        if (slot.get()?.id === next.id) slot.set(null);
      }, toastDuration(next));
      return next.id;
    },
    [slot],
  );

  const showing = useCallback((id: number) => id !== 0 && shownId.current === id, []);

  const fail = useCallback((error: unknown) => void show(errorText(error), { icon: "circle-alert", tone: "error" }), [show]);

  useEffect(() => () => clearTimeout(timer.current), []);

  return { slot, show, showing, fail, hide };
}

/** The toast shown now, for the toast view. */
export function useShownToast(slot: ValueSlot<Toast | null>): Toast | null {
  return useSyncExternalStore(slot.subscribe, slot.get);
}
