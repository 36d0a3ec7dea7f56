import { useCallback, useEffect, useState, useSyncExternalStore } from "react";
import { errorText, ShownToast, type Toast, type ToastAction } from "../lib/toasts";
import type { ValueSlot } from "../lib/valueSlot";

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
  const [toasts] = useState(() => new ShownToast());

  /** Shows a toast in place of the shown one (after a shown error, for other news); answers its id. */
  const show = useCallback(
    (text: string, options: ToastOptions = {}): number => toasts.show({ id: nextId++, text, tone: options.tone ?? "normal", ...options }),
    [toasts],
  );

  const fail = useCallback((error: unknown) => void show(errorText(error), { icon: "circle-alert", tone: "error" }), [show]);

  useEffect(() => () => toasts.dispose(), [toasts]);

  return { slot: toasts.slot, show, showing: toasts.showing, fail, hide: toasts.hide };
}

/** The toast shown now, for the toast view. */
export function useShownToast(slot: ValueSlot<Toast | null>): Toast | null {
  return useSyncExternalStore(slot.subscribe, slot.get);
}
