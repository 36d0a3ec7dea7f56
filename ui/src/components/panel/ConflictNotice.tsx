// Shown when an edit was refused because another program saved the item meanwhile: the panel now
// shows that program's text, and what the user typed waits here to be applied again or copied.
import { TriangleAlert } from "lucide-react";
import { useState } from "react";
import { t } from "../../lib/i18n";
import { joinParts, mergeTexts, type Clash, type MergePart } from "../../lib/merge";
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

/** One field the user changed, merged with the stored text. */
export interface FieldMerge {
  key: keyof Fields;
  label: string;
  parts: MergePart[];
}

/** The three-way merge of every field the refused edit changed, on top of the stored fields. */
export function planMerge(c: Conflict, stored: Fields): FieldMerge[] {
  return LABELS.filter(([key]) => c.mine[key] !== c.base[key]).map(([key, label]) => ({
    key,
    label,
    parts: mergeTexts(c.base[key], c.mine[key], stored[key]),
  }));
}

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
  merging,
  finishMerge,
  cancelMerge,
}: {
  conflict: Conflict;
  apply: () => void;
  copy: () => void;
  dismiss: () => void;
  merging: FieldMerge[] | null;
  finishMerge: (chosen: Partial<Fields>) => void;
  cancelMerge: () => void;
}) {
  return (
    <div role="alert" className="space-y-2 rounded-xl bg-amber-500/10 p-3 text-label text-amber-900 dark:text-amber-100">
      <p className="flex gap-1.5 font-semibold">
        <TriangleAlert size={15} aria-hidden className="mt-0.5 shrink-0" />
        {t("Another program changed this item while you typed. It shows that version now; what you typed is kept here.")}
      </p>
      {merging ? (
        <MergeChoices plan={merging} finish={finishMerge} cancel={cancelMerge} />
      ) : (
        <>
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
        </>
      )}
    </div>
  );
}

const ONE_LINE: (keyof Fields)[] = ["title", "tags"];

function ClashChoice({
  clash,
  oneLine,
  value,
  choose,
}: {
  clash: Clash;
  oneLine: boolean;
  value: string | null;
  choose: (text: string) => void;
}) {
  const mine = clash.mine.join("\n");
  const theirs = clash.theirs.join("\n");
  const side = (label: string, text: string) => (
    <button
      type="button"
      aria-pressed={value === text}
      onClick={() => choose(text)}
      className={`focus-ring block w-full rounded-lg p-2 text-left ring-1 ${
        value === text ? "bg-white ring-amber-500 dark:bg-black/40" : "bg-white/60 ring-black/10 hover:bg-white dark:bg-black/20"
      }`}
    >
      <span className="block text-caption font-semibold text-neutral-500">{label}</span>
      <span className="block font-sans whitespace-pre-wrap">{text || t("(nothing)")}</span>
    </button>
  );
  return (
    <div role="group" aria-label={t("Changed on both sides")} className="space-y-1.5">
      {side(t("Yours"), mine)}
      {side(t("The other program's"), theirs)}
      {!oneLine && (
        <>
          <Button variant="secondary" onClick={() => choose(`${mine}\n${theirs}`)}>
            {t("Keep both")}
          </Button>
          {value !== null && (
            <textarea
              aria-label={t("Merged text")}
              value={value}
              onChange={(e) => choose(e.target.value)}
              rows={Math.min(8, value.split("\n").length + 1)}
              className="focus-ring w-full rounded-lg bg-white p-2 font-sans dark:bg-black/40"
            />
          )}
        </>
      )}
    </div>
  );
}

/**
 * The parts of the merge where both sides changed the same lines: each shows both texts, and the
 * user picks one (a one-line field), or picks, keeps both or edits (a text). Nothing is written
 * before every clash has a choice.
 */
export function MergeChoices({
  plan,
  finish,
  cancel,
}: {
  plan: FieldMerge[];
  finish: (chosen: Partial<Fields>) => void;
  cancel: () => void;
}) {
  const [chosen, setChosen] = useState<(string | null)[][]>(() => plan.map((f) => f.parts.filter((p) => "clash" in p).map(() => null)));
  const done = chosen.every((field) => field.every((c) => c !== null));
  const apply = () => finish(Object.fromEntries(plan.map((f, i) => [f.key, joinParts(f.parts, chosen[i] as string[])])));
  return (
    <div className="space-y-3">
      <p>{t("Both you and the other program changed these lines. Choose what to keep:")}</p>
      {plan.map((f, i) => {
        let clash = 0;
        return f.parts.some((p) => "clash" in p) ? (
          <section key={f.key} className="space-y-1.5">
            <h3 className="font-semibold">{t(f.label)}</h3>
            {f.parts.map((p, j) => {
              if ("ok" in p) return null;
              const n = clash++;
              return (
                <ClashChoice
                  key={j}
                  clash={p.clash}
                  oneLine={ONE_LINE.includes(f.key)}
                  value={chosen[i][n]}
                  choose={(text) => setChosen((c) => c.map((field, k) => (k === i ? field.map((v, m) => (m === n ? text : v)) : field)))}
                />
              );
            })}
          </section>
        ) : null;
      })}
      <div className="flex flex-wrap gap-1.5">
        <Button variant="primary" disabled={!done} onClick={apply}>
          {t("Apply")}
        </Button>
        <Button variant="secondary" onClick={cancel}>
          {t("Back")}
        </Button>
      </div>
    </div>
  );
}
