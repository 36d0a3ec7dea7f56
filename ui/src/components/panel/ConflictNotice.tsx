// An edit refused because another program saved the item meanwhile, where both changed the same
// lines: both sides of each clash, and the user's choice.
import { TriangleAlert } from "lucide-react";
import { useState } from "react";
import { t } from "../../lib/i18n";
import type { FieldMerge } from "../../lib/conflict";
import { keepBoth, type Clash } from "../../lib/merge";
import type { Fields } from "../../lib/panel";
import { Button } from "../ui/Button";

/**
 * Shown while an edit refused because another program saved the item meanwhile waits for the
 * user's choice: the editor keeps what the user typed (all of it is "Yours"), and the lines both
 * sides changed are shown side by side.
 */
export function ConflictNotice({
  plan,
  markdown,
  finish,
}: {
  plan: FieldMerge[];
  markdown: boolean;
  finish: (chosen: string[][]) => void;
}) {
  // The choices start again when the clashing lines change (the user typed on in them).
  const clashes = JSON.stringify(plan.map((f) => f.parts.filter((p) => "clash" in p)));
  return (
    <div role="alert" className="space-y-2 rounded-xl bg-amber-500/10 p-3 text-label text-amber-900 dark:text-amber-100">
      <p className="flex gap-1.5 font-semibold">
        <TriangleAlert size={15} aria-hidden className="mt-0.5 shrink-0" />
        {t(
          "Another program changed this item while you typed, and you both changed the same lines. Nothing is saved until you choose what to keep.",
        )}
      </p>
      <MergeChoices key={clashes} plan={plan} markdown={markdown} finish={finish} />
    </div>
  );
}

const ONE_LINE: (keyof Fields)[] = ["title", "tags"];

function ClashChoice({
  clash,
  oneLine,
  markdown,
  value,
  choose,
}: {
  clash: Clash;
  oneLine: boolean;
  markdown: boolean;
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
          <Button variant="secondary" onClick={() => choose(keepBoth(mine, theirs, markdown))}>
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
function MergeChoices({ plan, markdown, finish }: { plan: FieldMerge[]; markdown: boolean; finish: (chosen: string[][]) => void }) {
  const [chosen, setChosen] = useState<(string | null)[][]>(() => plan.map((f) => f.parts.filter((p) => "clash" in p).map(() => null)));
  const done = chosen.every((field) => field.every((c) => c !== null));
  return (
    <div className="space-y-3">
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
                  markdown={markdown && f.key === "content"}
                  value={chosen[i][n]}
                  choose={(text) => setChosen((c) => c.map((field, k) => (k === i ? field.map((v, m) => (m === n ? text : v)) : field)))}
                />
              );
            })}
          </section>
        ) : null;
      })}
      <div className="flex flex-wrap gap-1.5">
        <Button variant="primary" disabled={!done} onClick={() => finish(chosen as string[][])}>
          {t("Apply")}
        </Button>
      </div>
    </div>
  );
}

/**
 * One line when another program's change was merged with the typing at once; a notice when the
 * item's file was deleted or moved away by another program, with a way to keep the text.
 */
export function EditNotices({ merged, gone, saveAsNew }: { merged: boolean; gone: boolean; saveAsNew: () => void }) {
  if (gone)
    return (
      <div role="alert" className="space-y-2 rounded-xl bg-amber-500/10 p-3 text-label text-amber-900 dark:text-amber-100">
        <p className="flex gap-1.5 font-semibold">
          <TriangleAlert size={15} aria-hidden className="mt-0.5 shrink-0" />
          {t("Another program deleted or moved this item's file. What you typed is still here, but it cannot be saved to that file.")}
        </p>
        <Button variant="primary" onClick={saveAsNew}>
          {t("Save as a new note")}
        </Button>
      </div>
    );
  if (merged)
    return (
      <p role="status" className="text-label text-neutral-600 dark:text-neutral-300">
        {t("Another program changed this item while you typed; its changes and yours are merged.")}
      </p>
    );
  return null;
}
