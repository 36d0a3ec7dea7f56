// Toast timing and error text: one toast at a time, a new one replaces the shown one.
import { t } from "./i18n";

export interface ToastAction {
  label: string;
  run: () => void;
}

export interface Toast {
  id: number;
  text: string;
  icon?: string;
  picture?: string;
  tone: "normal" | "error";
  action?: ToastAction;
}

export function toastDuration(toast: Pick<Toast, "action" | "tone">): number {
  if (toast.action) return 6000;
  return toast.tone === "error" ? 5000 : 2800;
}

/** The text of a failed command, translated: native error texts double as translation keys. */
export function errorText(error: unknown): string {
  const text = error instanceof Error ? error.message : typeof error === "string" ? error : String(error);
  return t(text);
}
