import type { Library } from "../hooks/useLibrary";
import { isFiltered, kindOf } from "../lib/filter";
import { t } from "../lib/i18n";
import type { Item } from "../lib/types";
import { Button } from "./ui/Button";

export interface LibraryContentProps {
  lib: Library;
  view: "grid" | "list";
  setView: (v: "grid" | "list") => void;
  density: number;
  setDensity: (d: number) => void;
  fresh: Set<string>;
  cursor: string | null;
  selection: Set<string>;
  onOpen: (item: Item) => void;
}

export function LibraryContent({ lib, fresh, onOpen }: LibraryContentProps) {
  const filtered = isFiltered(lib.filter);
  return (
    <>
      <header data-drag-region className="t-header flex items-end gap-4 pt-6 pr-[calc(32px+var(--chrome-right))] pb-3 pl-8">
        <h1 className="t-heading font-serif text-display">{t(kindOf(lib.filter.kind).label)}</h1>
      </header>
      <div className="min-h-0 flex-1 overflow-y-auto px-8 pt-2 pb-10">
        {lib.items.length === 0 ? (
          <EmptyState
            filtered={filtered}
            query={lib.filter.query}
            onClear={() => lib.setFilter({ ...lib.filter, query: "", kind: "", tag: "", color: "", favorite: false, broken: false, status: "", space: "", when: "" })}
          />
        ) : (
          <ul className="grid grid-cols-[repeat(auto-fill,minmax(220px,1fr))] gap-4">
            {lib.items.map((item) => (
              <li key={item.id}>
                <button type="button" onClick={() => onOpen(item)} data-kind={item.kind} className={`t-card focus-ring w-full rounded-xl bg-white/60 p-4 text-left ring-1 ring-black/5 dark:bg-white/5 ${fresh.has(item.id) ? "arrive" : "rise"}`}>
                  <span className="t-title line-clamp-2 font-semibold">{item.title || item.content || t(kindOf(item.kind).one)}</span>
                  {item.domain && <span className="t-info mt-1 block text-caption text-neutral-500">{item.domain}</span>}
                </button>
              </li>
            ))}
          </ul>
        )}
        {lib.hasMore && (
          <div className="mt-6 flex justify-center">
            <Button onClick={() => void lib.loadMore()}>{t("Show more")}</Button>
          </div>
        )}
      </div>
    </>
  );
}

function EmptyState({ filtered, query, onClear }: { filtered: boolean; query: string; onClear: () => void }) {
  if (!filtered) {
    return (
      <div className="grid place-items-center py-24 text-center">
        <p className="font-serif text-title">{t("Nothing here yet")}</p>
      </div>
    );
  }
  return (
    <div className="flex flex-col items-center gap-3 py-24 text-center">
      <p className="font-serif text-title">{query ? t("Nothing matches “{query}”", { query }) : t("Nothing here yet")}</p>
      <Button onClick={onClear}>{t("Clear search and filters")}</Button>
    </div>
  );
}
