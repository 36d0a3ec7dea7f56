import { Check, Download, Puzzle, Search, X, type LucideIcon } from "lucide-react";
import { useEffect } from "react";
import { t } from "../../lib/i18n";
import { GETTING_STARTED_DONE_MS } from "../../lib/setup";
import { LogoMark } from "../LogoMark";
import { Button } from "../ui/Button";

interface Step {
  done: boolean;
  title: string;
  line: string;
  action: string;
  icon: LucideIcon;
  run: () => void;
}

/** Three first steps at the head of the grid until they are done or the card is dismissed. */
export function GettingStartedCard({
  extensionSeen,
  imported,
  searched,
  addExtension,
  importFile,
  search,
  dismiss,
}: {
  extensionSeen: boolean;
  imported: boolean;
  searched: boolean;
  addExtension: () => void;
  importFile: () => void;
  search: () => void;
  dismiss: () => void;
}) {
  const steps: Step[] = [
    {
      done: extensionSeen,
      title: t("Save from your browser"),
      line: t("Add the extension, then click the pebble on any page."),
      action: t("Add to Chrome"),
      icon: Puzzle,
      run: addExtension,
    },
    {
      done: imported,
      title: t("Bring your bookmarks"),
      line: t("From Pocket, Raindrop, Instapaper, Readwise, Kindle or your browser."),
      action: t("Import"),
      icon: Download,
      run: importFile,
    },
    {
      done: searched,
      title: t("Find it again"),
      line: t("Search any word, even inside the articles you saved."),
      action: t("Try a search"),
      icon: Search,
      run: search,
    },
  ];
  const count = steps.filter((s) => s.done).length;
  const all = count === steps.length;

  useEffect(() => {
    if (!all) return;
    const id = setTimeout(dismiss, GETTING_STARTED_DONE_MS);
    return () => clearTimeout(id);
  }, [all, dismiss]);

  return (
    <section
      aria-label={t("Getting started")}
      className="t-card relative rounded-2xl border border-black/10 p-4 dark:border-white/10"
      style={{ viewTransitionName: "getting-started" }}
    >
      <div className="flex items-start gap-3">
        <LogoMark size={28} className="shrink-0 text-[var(--brand)]" />
        <div className="min-w-0 flex-1">
          <h2 className="font-semibold">{all ? t("You're all set. Happy digging.") : t("Your pebble hole starts here")}</h2>
          <p className="text-caption text-neutral-500">{t("{count} of {total} done", { count, total: steps.length })}</p>
        </div>
        <button
          type="button"
          onClick={dismiss}
          aria-label={t("Hide these first steps")}
          title={t("Hide these first steps")}
          className="focus-ring grid size-7 place-items-center rounded-full text-neutral-500 hover:bg-black/6 dark:hover:bg-white/10"
        >
          <X size={14} aria-hidden />
        </button>
      </div>
      <div className="mt-3 h-1 overflow-hidden rounded-full bg-black/6 dark:bg-white/10">
        <div
          className="h-full rounded-full bg-green-500 transition-[width] duration-700"
          style={{ width: `${(count / steps.length) * 100}%` }}
        />
      </div>
      <ol className="mt-3 flex flex-col gap-2.5">
        {steps.map((s) => (
          <li key={s.title} className="flex items-start gap-2.5">
            <span
              className={`mt-0.5 grid size-4 shrink-0 place-items-center rounded-full ${s.done ? "bg-green-500 text-white" : "border-2 border-neutral-300 dark:border-neutral-600"}`}
              aria-hidden
            >
              {s.done && <Check size={10} strokeWidth={3} />}
            </span>
            <div className="min-w-0 flex-1">
              <span className={`block text-body font-semibold ${s.done ? "text-neutral-400 line-through" : ""}`}>{s.title}</span>
              {!s.done && (
                <>
                  <span className="block text-caption text-neutral-500">{s.line}</span>
                  <Button size="sm" icon={s.icon} onClick={s.run} className="mt-1.5">
                    {s.action}
                  </Button>
                </>
              )}
            </div>
          </li>
        ))}
      </ol>
    </section>
  );
}
