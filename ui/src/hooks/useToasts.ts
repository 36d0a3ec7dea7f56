import { useCallback, useEffect, useRef, useState } from "react";
import { errorText, toastDuration, type Toast, type ToastAction } from "../lib/toasts";

export interface ToastOptions {
  icon?: string;
  picture?: string;
  tone?: "normal" | "error";
  action?: ToastAction;
}

let nextId = 1;

export function useToasts() {
  const [toast, setToast] = useState<Toast | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const hide = useCallback(() => {
    clearTimeout(timer.current);
    setToast(null);
  }, []);

  const show = useCallback((text: string, options: ToastOptions = {}) => {
    const next: Toast = { id: nextId++, text, tone: options.tone ?? "normal", ...options };
    clearTimeout(timer.current);
    setToast(next);
    timer.current = setTimeout(() => setToast((cur) => (cur?.id === next.id ? null : cur)), toastDuration(next));
  }, []);

  const fail = useCallback((error: unknown) => show(errorText(error), { icon: "circle-alert", tone: "error" }), [show]);

  useEffect(() => () => clearTimeout(timer.current), []);

  return { toast, show, fail, hide };
}
