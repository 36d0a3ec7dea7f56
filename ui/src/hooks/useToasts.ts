import { useCallback, useEffect, useRef, useState } from "react";
import { errorText, toastDuration, type Toast, type ToastAction } from "../lib/toasts";

export interface ToastOptions {
  icon?: string;
  picture?: string;
  tone?: "normal" | "error";
  action?: ToastAction;
  continued?: boolean;
}

let nextId = 1;

export function useToasts() {
  const [toast, setToast] = useState<Toast | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const shownId = useRef(0);

  const hide = useCallback(() => {
    clearTimeout(timer.current);
    shownId.current = 0;
    setToast(null);
  }, []);

  /** Shows a toast in place of the shown one; answers its id. */
  const show = useCallback((text: string, options: ToastOptions = {}): number => {
    const next: Toast = { id: nextId++, text, tone: options.tone ?? "normal", ...options };
    clearTimeout(timer.current);
    shownId.current = next.id;
    setToast(next);
    timer.current = setTimeout(() => {
      if (shownId.current === next.id) shownId.current = 0;
      setToast((cur) => (cur?.id === next.id ? null : cur));
    }, toastDuration(next));
    return next.id;
  }, []);

  const showing = useCallback((id: number) => id !== 0 && shownId.current === id, []);

  const fail = useCallback((error: unknown) => void show(errorText(error), { icon: "circle-alert", tone: "error" }), [show]);

  useEffect(() => () => clearTimeout(timer.current), []);

  return { toast, show, showing, fail, hide };
}
