// Shown when an edit was refused because another program saved the item meanwhile: the panel now
// shows that program's text, and what the user typed waits here to be applied again or copied.
import { TriangleAlert } from "lucide-react";
import { t } from "../../lib/i18n";
import type { Fields } from "../../lib/panel";
import { Button } from "../ui/Button";

export interface Conflict {
  /** The fields as the user left them. */
  mine: Fields;
  /** The fields the user's edit was made on. */
  base: Fields;
}

const LABELS: [keyof Fields, string][] = [
  ["title", "Title"],
  ["content", "Note"],
  ["note", "Notes"],
  ["tags", "Tags"],
];

/** The user's text of every field the refused edit changed. */
export function typedText(c: Conflict): string {
  const changed = LABELS.filter(([key]) => c.mine[key] !== c.base[key]);
  if (changed.length === 1) return c.mine[changed[0][0]];
  return changed.map(([key, label]) => `${t(label)}:\n${c.mine[key]}`).join("\n\n");
}

export function ConflictNotice({
  conflict,
  apply,
  copy,
  dismiss,
}: {
  conflict: Conflict;
  apply: () => void;
  copy: () => void;
  dismiss: () => void;
}) {
  return (
    <div role="alert" className="space-y-2 rounded-xl bg-amber-500/10 p-3 text-label text-amber-900 dark:text-amber-100">
      <p className="flex gap-1.5 font-semibold">
        <TriangleAlert size={15} aria-hidden className="mt-0.5 shrink-0" />
        {t("Another program changed this item while you typed. It shows that version now; what you typed is kept here.")}
      </p>
      <pre
        aria-label={t("What you typed")}
        className="max-h-40 overflow-auto rounded-lg bg-white/60 p-2 font-sans whitespace-pre-wrap dark:bg-black/30"
      >
        {typedText(conflict)}
      </pre>
      <div className="flex flex-wrap gap-1.5">
        <Button variant="primary" onClick={apply}>
          {t("Apply my changes")}
        </Button>
        <Button variant="secondary" onClick={copy}>
          {t("Copy")}
        </Button>
        <Button variant="secondary" onClick={dismiss}>
          {t("Dismiss")}
        </Button>
      </div>
    </div>
  );
}
