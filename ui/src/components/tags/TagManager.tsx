import { Check, GitMerge, Hash, Pencil, Search, Trash2 } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useLatest } from "../../hooks/useLatest";
import { t } from "../../lib/i18n";
import { mergeTarget, pressDelete, shownTags, tagRenameTarget, type TagSort } from "../../lib/spaces";
import type { TagCount } from "../../lib/types";
import { PageHeader } from "../library/PageHeader";

export interface TagManagerProps {
  tagCounts: TagCount[];
  rename: (from: string, to: string) => void;
  show: (tag: string) => void;
  close: () => void;
  tabs?: ReactNode;
}

/** Every tag with its count: find, sort, show, rename or merge, and remove from every item. */
export function TagManager(p: TagManagerProps) {
  const [find, setFind] = useState("");
  const [sort, setSort] = useState<TagSort>("used");
  const [renaming, setRenaming] = useState<string | null>(null);
  const [typed, setTyped] = useState("");
  const [armed, setArmed] = useState<string | null>(null);
  const findInput = useRef<HTMLInputElement>(null);
  const close = useLatest(p.close);

  useEffect(() => findInput.current?.focus(), []);

  // Escape anywhere closes the page; the rename field keeps its own Escape.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      close();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [close]);

  const n = p.tagCounts.length;
  const tags = shownTags(p.tagCounts, find, sort);
  const commit = (tag: string) => {
    const to = tagRenameTarget(tag, typed);
    setRenaming(null);
    if (to) p.rename(tag, to);
  };

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <header className="t-header flex flex-col gap-2 pt-2 pr-8 pb-4 pl-[calc(32px+var(--chrome-left))] max-[560px]:pr-4 max-[560px]:pl-[calc(16px+var(--chrome-left))]">
        <div data-drag-region className="flex h-9 items-center justify-end pr-[var(--chrome-right)]">
          {p.tabs}
        </div>
        <PageHeader title={t("Tags")} subtitle={n > 0 ? t("{n} tags. Click one to see what's under it.", { n }) : ""} onBack={p.close} />
      </header>
      <div className="min-h-0 flex-1 overflow-y-auto px-8 pt-2 pb-10 max-[560px]:px-4">
        <div className="mx-auto max-w-2xl">
          {/* In a narrow window the order moves under the search field rather than squeezing its words. */}
          <div className="flex flex-wrap items-center gap-3">
            <label className="flex h-10 min-w-40 flex-1 items-center gap-2 rounded-full bg-black/5 px-3.5 dark:bg-white/8">
              <Search size={16} aria-hidden className="text-neutral-400" />
              <input
                ref={findInput}
                value={find}
                onChange={(e) => setFind(e.target.value)}
                placeholder={t("Find a tag")}
                aria-label={t("Find a tag")}
                className="min-w-0 flex-1 bg-transparent outline-none"
              />
            </label>
            <div role="group" className="flex shrink-0 rounded-full bg-black/5 p-0.5 dark:bg-white/8">
              {(["used", "name"] as const).map((s) => (
                <button
                  key={s}
                  type="button"
                  aria-pressed={sort === s}
                  onClick={() => setSort(s)}
                  className={`focus-ring h-8 rounded-full px-3 text-label font-semibold whitespace-nowrap ${sort === s ? "bg-white shadow-sm dark:bg-neutral-700" : "text-neutral-500"}`}
                >
                  {s === "used" ? t("Most used") : t("A to Z")}
                </button>
              ))}
            </div>
          </div>
          {n === 0 && <p className="mt-8 text-center text-neutral-500">{t("No tags yet. Add some when you open an item.")}</p>}
          <ul className="mt-4 flex flex-col">
            {tags.map(({ tag, count }) =>
              renaming === tag ? (
                <RenameRow
                  key={tag}
                  tag={tag}
                  typed={typed}
                  setTyped={setTyped}
                  merge={mergeTarget(p.tagCounts, tag, typed)}
                  commit={() => commit(tag)}
                  cancel={() => setRenaming(null)}
                />
              ) : (
                <li key={tag} className="group/tag flex items-center gap-2 rounded-xl px-2 py-1 hover:bg-black/4 dark:hover:bg-white/6">
                  <button
                    type="button"
                    title={t("Show the {n} items tagged #{tag}", { n: count, tag })}
                    onClick={() => p.show(tag)}
                    className="focus-ring flex min-w-0 flex-1 items-center gap-2 rounded-lg py-1 text-left"
                  >
                    <Hash size={15} aria-hidden className="shrink-0 text-neutral-400" />
                    <span className="truncate font-medium">{tag}</span>
                  </button>
                  <span className="text-label text-neutral-500 tabular-nums">{count}</span>
                  <button
                    type="button"
                    aria-label={t("Rename #{tag}", { tag })}
                    title={t("Rename or merge")}
                    onClick={() => {
                      setArmed(null);
                      setTyped(tag);
                      setRenaming(tag);
                    }}
                    className="focus-ring grid size-7 place-items-center rounded-full text-neutral-500 opacity-0 group-hover/tag:opacity-100 hover:bg-black/6 focus-visible:opacity-100 dark:hover:bg-white/10"
                  >
                    <Pencil size={14} aria-hidden />
                  </button>
                  <button
                    type="button"
                    aria-label={t("Delete #{tag}", { tag })}
                    title={armed === tag ? t("Click again to remove #{tag} from {n} items", { tag, n: count }) : t("Delete tag")}
                    onClick={() => {
                      const next = pressDelete(armed, tag);
                      setArmed(next.armed);
                      if (next.fire) p.rename(tag, "");
                    }}
                    className={`focus-ring grid size-7 place-items-center rounded-full focus-visible:opacity-100 ${
                      armed === tag
                        ? "bg-red-600 text-white opacity-100"
                        : "text-neutral-500 opacity-0 group-hover/tag:opacity-100 hover:bg-black/6 dark:hover:bg-white/10"
                    }`}
                  >
                    <Trash2 size={14} aria-hidden />
                  </button>
                </li>
              ),
            )}
          </ul>
        </div>
      </div>
    </div>
  );
}

function RenameRow(p: {
  tag: string;
  typed: string;
  setTyped: (s: string) => void;
  merge: TagCount | null;
  commit: () => void;
  cancel: () => void;
}) {
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  return (
    <li className="rounded-xl bg-black/4 px-2 py-1.5 dark:bg-white/6">
      <div className="flex items-center gap-2">
        <Hash size={15} aria-hidden className="shrink-0 text-neutral-400" />
        <input
          ref={input}
          value={p.typed}
          onChange={(e) => p.setTyped(e.target.value)}
          aria-label={t("New name for #{tag}", { tag: p.tag })}
          onKeyDown={(e) => {
            if (e.key === "Enter") p.commit();
            else if (e.key === "Escape") {
              e.preventDefault();
              e.stopPropagation();
              p.cancel();
            }
          }}
          className="focus-ring min-w-0 flex-1 rounded-lg bg-white px-2 py-1 dark:bg-neutral-800"
        />
        <button
          type="button"
          aria-label={t("Save")}
          title={t("Save (Enter)")}
          onClick={p.commit}
          className="focus-ring grid size-7 place-items-center rounded-full bg-indigo-600 text-white"
        >
          <Check size={14} aria-hidden />
        </button>
      </div>
      {p.merge && (
        <p className="mt-1 flex items-center gap-1.5 pl-6 text-label text-neutral-500">
          <GitMerge size={13} aria-hidden />
          {t("Merges into #{tag} ({n} items)", { tag: p.merge.tag, n: p.merge.count })}
        </p>
      )}
    </li>
  );
}
