import { PenLine } from "lucide-react";
import { forwardRef, useImperativeHandle, useRef } from "react";
import { t } from "../../lib/i18n";
import { KeyCaps } from "../controls/KeyCaps";
import { Button } from "../ui/Button";

export interface ComposerHandle {
  focus: () => void;
}

export const NoteComposer = forwardRef<ComposerHandle, { text: string; setText: (s: string) => void; onSave: () => void }>(
  function NoteComposer({ text, setText, onSave }, ref) {
    const area = useRef<HTMLTextAreaElement>(null);
    useImperativeHandle(ref, () => ({ focus: () => area.current?.focus() }), []);
    const blank = !text.trim();
    return (
      <div
        data-kind="composer"
        className="t-card rounded-xl bg-white/60 p-3 ring-1 ring-black/5 backdrop-blur-xl dark:bg-white/6 dark:ring-white/8"
        style={{ viewTransitionName: "composer" }}
      >
        <div className="flex gap-2">
          <PenLine size={16} aria-hidden className="mt-1 shrink-0 text-emerald-500" />
          <textarea
            ref={area}
            rows={3}
            value={text}
            aria-label={t("New note")}
            placeholder={t("Jot something down…")}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
                e.preventDefault();
                onSave();
              }
            }}
            className="min-w-0 flex-1 resize-none bg-transparent text-body outline-none placeholder:text-neutral-400"
          />
        </div>
        {!blank && (
          <div className="mt-2 flex items-center justify-end gap-2">
            <KeyCaps keys={["Ctrl", "Enter"]} className="text-neutral-400" />
            <Button variant="primary" size="sm" onClick={onSave}>
              {t("Save note")}
            </Button>
          </div>
        )}
      </div>
    );
  },
);
