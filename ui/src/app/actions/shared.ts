// What every family of actions is given: the library's store and the toasts.
import { t } from "../../lib/i18n";
import type { LibraryStore } from "../../lib/library";
import type { ToastAction } from "../../lib/toasts";
import type { ToastOptions } from "../../hooks/useToasts";

export interface ActionBase {
  store: LibraryStore;
  show: (text: string, options?: ToastOptions) => void;
  fail: (error: unknown) => void;
}

export const undoAction = (run: () => void): ToastAction => ({ label: t("Undo"), run });
