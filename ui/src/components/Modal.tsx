import { X } from "lucide-react";
import { useEffect, useRef, type ReactNode } from "react";
import { useFocusTrap } from "../hooks/useFocusTrap";
import { t } from "../lib/i18n";
import { IconButton } from "./ui/Button";

export function Modal({
  title,
  onClose,
  width = "28rem",
  bare,
  children,
}: {
  title?: string;
  onClose: () => void;
  width?: string;
  bare?: boolean;
  children: ReactNode;
}) {
  const box = useRef<HTMLDivElement>(null);
  useFocusTrap(box);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      // An open list inside takes the first Escape itself (and stops it there).
      const target = e.target as Element | null;
      if (target?.closest?.('[aria-expanded="true"], [role="listbox"]') && box.current?.contains(target)) return;
      e.stopPropagation();
      onClose();
    };
    // Capture: the dialog takes Escape before the page under it does.
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [onClose]);
  return (
    <div className="fixed inset-0 z-50 grid place-items-center bg-black/25" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        tabIndex={-1}
        style={{ width: `min(${width}, calc(100vw - 2rem))` }}
        className="t-panel rise flex max-h-[85vh] flex-col overflow-hidden rounded-dialog bg-white/95 shadow-2xl ring-1 ring-black/10 backdrop-blur-2xl outline-none dark:bg-neutral-900/95 dark:ring-white/10"
      >
        {bare ? (
          children
        ) : (
          <>
            <div className="flex items-center justify-between gap-3 px-5 pt-4 pb-2">
              <h2 className="font-serif text-title">{title}</h2>
              <IconButton label={t("Close")} icon={X} size="sm" onClick={onClose} />
            </div>
            <div className="min-h-0 overflow-y-auto px-5 pb-5">{children}</div>
          </>
        )}
      </div>
    </div>
  );
}
