import { CornerDownLeft, Search } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { api } from "../lib/api";
import { emptyFilter } from "../lib/filter";
import { keyLabel, t } from "../lib/i18n";
import { groupHeads, itemEntry, matchCommands, moveActive, type PaletteEntry } from "../lib/palette";
import type { Item } from "../lib/types";
import { KeyCaps } from "./controls/KeyCaps";
import { iconColor, NamedIcon } from "./icons";

const SEARCH_DELAY_MS = 120;

export interface CommandPaletteProps {
  commands: PaletteEntry[];
  openItem: (item: Item) => void;
  close: () => void;
}

/** Runs any command or opens any item by typing; mounted while open, so every opening starts empty. */
export function CommandPalette({ commands, openItem, close }: CommandPaletteProps) {
  const [query, setQuery] = useState("");
  const [items, setItems] = useState<Item[]>([]);
  const [active, setActive] = useState(0);
  const list = useRef<HTMLDivElement>(null);

  /** New items start the choice at the top again. */
  const showItems = (found: Item[]) => {
    setItems(found);
    setActive(0);
  };

  // The library is searched a moment after the last keystroke; older answers are dropped.
  useEffect(() => {
    if (!query.trim()) return;
    let live = true;
    const timer = setTimeout(() => {
      api.list({ ...emptyFilter, query }, 0, 6).then(
        (found) => live && showItems(found),
        () => live && showItems([]),
      );
    }, SEARCH_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [query]);

  const entries = useMemo(
    () => [...matchCommands(commands, query), ...(query.trim() ? items.map((i) => itemEntry(i, openItem)) : [])],
    [commands, query, items, openItem],
  );
  const heads = groupHeads(entries);

  useEffect(() => {
    list.current?.querySelector(`[data-index="${active}"]`)?.scrollIntoView({ block: "nearest" });
  }, [active]);

  const run = (entry: PaletteEntry | undefined) => {
    if (!entry) return;
    close();
    entry.run();
  };

  return (
    <div className="fixed inset-0 z-[140] bg-black/30" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div
        role="dialog"
        aria-label={t("Command palette")}
        className="t-panel palette-in fixed left-1/2 flex max-h-[65vh] -translate-x-1/2 flex-col overflow-hidden rounded-dialog bg-white/95 shadow-2xl ring-1 ring-black/10 backdrop-blur-2xl dark:bg-neutral-900/95 dark:ring-white/10"
        style={{ top: "12vh", width: "min(36rem, calc(100vw - 2rem))" }}
      >
        <div className="flex items-center gap-3 border-b border-black/8 px-4 py-3 dark:border-white/10">
          <Search size={18} aria-hidden className="shrink-0 text-neutral-400" />
          <input
            autoFocus
            value={query}
            onChange={(e) => {
              const next = e.target.value;
              setQuery(next);
              setActive(0);
              // A blank query lists no items, and the next query starts without the old ones.
              if (!next.trim()) setItems([]);
            }}
            placeholder={t("Type a command or search your library…")}
            aria-label={t("Command palette")}
            onKeyDown={(e) => {
              if (e.key === "ArrowDown" || e.key === "ArrowUp") setActive((a) => moveActive(a, e.key, entries.length));
              else if (e.key === "Enter") run(entries[active]);
              else if (e.key === "Escape") close();
              else return;
              e.preventDefault();
              e.stopPropagation();
            }}
            className="min-w-0 flex-1 bg-transparent text-lead outline-none"
          />
          <KeyCaps keys={["Esc"]} />
        </div>
        <div ref={list} role="listbox" aria-label={t("Command palette")} className="min-h-0 flex-1 overflow-y-auto p-2">
          {entries.length === 0 ? (
            <p className="px-3 py-6 text-center text-neutral-500">{t("Nothing matches “{query}”", { query })}</p>
          ) : (
            entries.map((e, i) => (
              <div key={e.id}>
                {heads[i] && (
                  <div className="px-3 pt-2 pb-1 text-caption font-semibold tracking-wider text-neutral-500 uppercase">{t(e.group)}</div>
                )}
                <div
                  role="option"
                  aria-selected={i === active}
                  data-index={i}
                  onMouseMove={() => i !== active && setActive(i)}
                  onClick={() => run(e)}
                  className={`flex cursor-default items-center gap-3 rounded-lg px-3 py-2 ${i === active ? "bg-indigo-500/12" : ""}`}
                >
                  <NamedIcon name={e.icon} size={16} className={`shrink-0 ${iconColor(e.color)}`} />
                  <span className="min-w-0 flex-1 truncate">
                    {e.label}
                    {e.secondary && <span className="ml-2 text-label text-neutral-500">{e.secondary}</span>}
                  </span>
                  {e.hint && <KeyCaps keys={[e.hint]} />}
                  {i === active && <CornerDownLeft size={14} aria-hidden className="shrink-0 text-neutral-400" />}
                </div>
              </div>
            ))
          )}
        </div>
        <div className="flex items-center gap-4 border-t border-black/8 px-4 py-2 text-caption text-neutral-500 dark:border-white/10">
          <span>↑↓ {t("Navigate")}</span>
          <span>↵ {t("Select")}</span>
          <span>
            {keyLabel("Esc")} {t("Close")}
          </span>
        </div>
      </div>
    </div>
  );
}
