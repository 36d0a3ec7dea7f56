import { X } from "lucide-react";
import type { CSSProperties } from "react";
import { markFailed, usePictureFailed } from "../hooks/useShownItem";
import { t } from "../lib/i18n";
import type { Toast } from "../lib/toasts";
import { toastDuration } from "../lib/toasts";
import { NamedIcon } from "./icons";

export function ToastView({ toast, raised, onHide }: { toast: Toast | null; raised: boolean; onHide: () => void }) {
  const pictureFailed = usePictureFailed(toast?.picture ?? "");
  if (!toast) return null;
  const error = toast.tone === "error";
  return (
    <div
      className="pointer-events-none fixed inset-x-0 z-[400] flex justify-center transition-[bottom] duration-300 ease-snappy"
      style={{ bottom: raised ? 96 : 24 }}
    >
      <div
        key={toast.id}
        role={error ? "alert" : "status"}
        className={`${toast.continued ? "toast-again" : "toast"} pointer-events-auto flex max-w-[min(34rem,calc(100vw-2rem))] items-center gap-3 rounded-[22px] bg-neutral-900/95 py-1.5 pr-2 pl-1.5 text-body text-white shadow-2xl dark:bg-neutral-800/95`}
        style={{ "--toast-ms": `${toastDuration(toast)}ms` } as CSSProperties}
      >
        {toast.picture && !pictureFailed ? (
          <img
            src={toast.picture}
            alt=""
            onError={markFailed(toast.picture)}
            className="size-8 shrink-0 rounded-full object-cover"
            referrerPolicy="no-referrer"
          />
        ) : (
          <span
            className={`grid size-8 shrink-0 place-items-center rounded-full ${error ? "bg-rose-500/25 text-rose-300" : "bg-emerald-500/25 text-emerald-300"}`}
          >
            <NamedIcon name={toast.icon ?? (error ? "circle-alert" : "circle-check")} size={16} />
          </span>
        )}
        {/* An error is read whole (a paste names every file it did not take); other toasts keep one line. */}
        <span className={`min-w-0 flex-1 pr-2 ${error ? "line-clamp-4 break-words" : "truncate"}`}>{toast.text}</span>
        {error && !toast.action && (
          <button
            type="button"
            aria-label={t("Close")}
            title={t("Close")}
            className="focus-ring grid size-7 shrink-0 place-items-center rounded-full hover:bg-white/15"
            onClick={onHide}
          >
            <X size={15} aria-hidden />
          </button>
        )}
        {toast.action && (
          <button
            type="button"
            className="focus-ring shrink-0 rounded-full bg-white/15 px-3 py-1 text-label font-semibold hover:bg-white/25"
            onClick={() => {
              toast.action?.run();
              onHide();
            }}
          >
            {toast.action.label}
          </button>
        )}
      </div>
    </div>
  );
}
