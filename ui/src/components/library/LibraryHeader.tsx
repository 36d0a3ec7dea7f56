import { Calendar, Clock, Globe, Layers, Search, Sparkles, Star, X, type LucideIcon } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { api } from "../../lib/api";
import { isFiltered, kindOf } from "../../lib/filter";
import { t } from "../../lib/i18n";
import {
  addRecent,
  chipRowShown,
  currentTab,
  HEX_COLOR,
  matchingSavedSearch,
  searchPlaceholder,
  trySuggestions,
  type Tab,
} from "../../lib/search";
import type { Filter, LibraryStats, ParsedSearch, Space, Swatch, TagCount } from "../../lib/types";
import { usePersistentState } from "../../hooks/usePersistentState";
import { Chip } from "../controls/Chip";
import { kindLucide } from "../icons";
import { Button } from "../ui/Button";
import { FilterChips } from "./FilterChips";
import { FiltersPanel } from "./FiltersPanel";
import { HeaderTabs } from "./HeaderTabs";
import { SpaceNameInput } from "./SpaceNameInput";
import { UpdatePill } from "./UpdatePill";

export interface LibraryHeaderProps {
  filter: Filter;
  stats: LibraryStats | null;
  spaces: Space[];
  /** the saved search the user opened and only typed in since ("" for none) */
  openedSearch: string;
  tagCounts: TagCount[];
  swatches: Swatch[];
  count: number;
  hasMore: boolean;
  view: "grid" | "list";
  setView: (v: "grid" | "list") => void;
  meaningOn: boolean;
  spaceNameOpen: boolean;
  setSpaceNameOpen: (b: boolean) => void;
  update: (part: Partial<Filter>, animate?: boolean) => void;
  navigate: (tab: Exclude<Tab, null>) => void;
  saveSpace: (name: string) => void;
  onManageTags?: () => void;
  tabs: { key: Exclude<Tab, null>; label: string }[];
}

export function LibraryHeader(p: LibraryHeaderProps) {
  const f = p.filter;
  const input = useRef<HTMLInputElement>(null);
  const [focused, setFocused] = useState(false);
  const [blurredOnce, setBlurredOnce] = useState(false);
  const [recent, setRecent] = usePersistentState<string[]>(
    "recent-searches",
    [],
    (v) => Array.isArray(v) && v.every((s) => typeof s === "string"),
  );
  const [parsed, setParsed] = useState<ParsedSearch | null>(null);

  useEffect(() => input.current?.focus(), []);

  // A blank query has no chips.
  if (!f.query.trim() && parsed !== null) setParsed(null);

  // Parsed chips for the current query; an answer for an older query is ignored.
  useEffect(() => {
    if (!f.query.trim()) return;
    let live = true;
    api.parseSearch(f.query).then(
      (r) => live && setParsed(r),
      () => live && setParsed(null),
    );
    return () => {
      live = false;
    };
  }, [f.query]);

  const remember = () => {
    if (f.query.trim() && p.count > 0) setRecent((list) => addRecent(list, f.query));
  };
  const collection = f.space ? p.spaces.find((s) => s.id === f.space) : undefined;
  const ph = searchPlaceholder(f, p.spaces, p.openedSearch);
  const colorOn = HEX_COLOR.test(f.color);
  const showSuggestions = focused && blurredOnce && !f.query && !chipRowShown(f);
  const tries = trySuggestions(p.tagCounts, p.stats);
  const savedView = !!collection || !!matchingSavedSearch(f, p.spaces, p.openedSearch);

  return (
    <header className="t-header flex flex-col gap-2 pt-2 pr-8 pb-3 pl-[calc(32px+var(--chrome-left))] max-[560px]:pr-4 max-[560px]:pl-[calc(16px+var(--chrome-left))]">
      {/* Only the top row shares the window's top edge with the caption buttons; the rows below
          keep the full width, so the search box stays usable in a narrow window. */}
      <div data-drag-region className="flex h-9 items-center justify-end pr-[var(--chrome-right)]">
        <UpdatePill />
        <HeaderTabs current={currentTab("library", f, p.spaces, p.openedSearch)} onChoose={p.navigate} tabs={p.tabs} />
      </div>
      <div data-drag-region className="flex items-center gap-3">
        <div className="relative flex min-w-0 flex-1 items-center gap-3">
          <Search size={22} aria-hidden className="shrink-0 text-neutral-400" style={colorOn ? { color: f.color } : undefined} />
          <input
            ref={input}
            data-search-box=""
            value={f.query}
            onChange={(e) => p.update({ query: e.target.value }, false)}
            onFocus={() => setFocused(true)}
            onBlur={() => {
              setFocused(false);
              setBlurredOnce(true);
              remember();
            }}
            onKeyDown={(e) => {
              if (e.key === "Escape") {
                e.stopPropagation();
                input.current?.blur();
              } else if (e.key === "Enter") remember();
            }}
            placeholder={t(ph.text, ph.values)}
            aria-label={t(ph.text, ph.values)}
            className="t-heading min-w-[10rem] flex-1 bg-transparent font-serif text-[2rem] leading-tight outline-none placeholder:text-neutral-400"
          />
          {p.meaningOn && (
            <span
              title={t("Search by meaning is on: results include items about what you type, even in other words.")}
              aria-label={t("Search by meaning is on")}
              role="img"
              className="shrink-0 text-violet-500"
            >
              <Sparkles size={18} aria-hidden />
            </span>
          )}
          <span
            aria-hidden
            className={`absolute -bottom-1.5 left-0 h-0.5 transition-[width] duration-700 ease-snappy ${colorOn ? "w-full" : focused ? "w-full bg-indigo-500" : "w-0 bg-indigo-500"}`}
            style={colorOn ? { background: f.color } : undefined}
          />
        </div>
        {f.query && (
          <>
            <span className="shrink-0 text-label text-neutral-500 max-sm:sr-only" aria-live="polite">
              {p.hasMore ? t("{n}+ results", { n: p.count }) : t("{n} results", { n: p.count })}
            </span>
            <button
              type="button"
              aria-label={t("Clear search")}
              title={t("Clear search")}
              onClick={() => {
                p.update({ query: "" }, false);
                input.current?.focus();
              }}
              className="focus-ring grid size-7 shrink-0 place-items-center rounded-full text-neutral-500 hover:bg-black/6 dark:hover:bg-white/10"
            >
              <X size={14} aria-hidden />
            </button>
          </>
        )}
        <FiltersPanel
          filter={f}
          stats={p.stats}
          tagCounts={p.tagCounts}
          swatches={p.swatches}
          view={p.view}
          setView={p.setView}
          update={(part) => p.update(part)}
          onManageTags={p.onManageTags}
        />
      </div>

      {parsed && (
        <div
          role="group"
          aria-label={t("Filters from your search")}
          className="flex flex-wrap items-center gap-1.5 text-label text-neutral-500"
        >
          {parsedLine(parsed).map((piece, i) =>
            typeof piece === "string" ? <span key={i}>{piece}</span> : <Chip key={i} label={piece.label} icon={piece.icon} />,
          )}
        </div>
      )}

      {showSuggestions && (recent.length > 0 || tries.tags.length > 0) && (
        <div className="flex flex-col gap-1.5">
          {recent.length > 0 && (
            <div className="flex flex-wrap items-center gap-1.5">
              <span className="text-caption font-semibold text-neutral-500 uppercase">{t("Recent")}</span>
              {recent.map((r) => (
                <Chip key={r} label={r} icon={Clock} keepFocus onPress={() => p.update({ query: r }, false)} />
              ))}
              <button
                type="button"
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => setRecent([])}
                className="text-caption font-semibold text-indigo-600 dark:text-indigo-300"
              >
                {t("Clear")}
              </button>
            </div>
          )}
          {tries.tags.length > 0 && (
            <div className="flex flex-wrap items-center gap-1.5">
              <span className="text-caption font-semibold text-neutral-500 uppercase">{t("Try")}</span>
              {tries.tags.map((tag) => (
                <Chip key={tag} label={`#${tag}`} keepFocus onPress={() => p.update({ tag })} />
              ))}
              {tries.kind && (
                <Chip
                  label={t(kindOf(tries.kind).label)}
                  icon={kindLucide(tries.kind)}
                  keepFocus
                  onPress={() => p.update({ kind: tries.kind })}
                />
              )}
            </div>
          )}
        </div>
      )}

      {/* The name field of "save this view" lives in this row, so the row shows while it is open
          even for a view made by a typed search alone. */}
      {(chipRowShown(f) || (p.spaceNameOpen && !savedView)) && (
        <FilterChips
          filter={f}
          collection={collection}
          update={(part) => p.update(part)}
          saveSlot={
            savedView ? null : p.spaceNameOpen ? (
              <SpaceNameInput onSave={p.saveSpace} onClose={() => p.setSpaceNameOpen(false)} />
            ) : isFiltered(f) ? (
              <Button size="sm" variant="ghost" icon={Layers} onClick={() => p.setSpaceNameOpen(true)}>
                {t("Save as space")}
              </Button>
            ) : null
          }
        />
      )}
    </header>
  );
}

/** The line that explains a parsed search: text pieces that meet are one text with a single space. */
function parsedLine(parsed: ParsedSearch): (string | { label: string; icon?: LucideIcon })[] {
  const chips: { label: string; icon?: LucideIcon }[] = [];
  if (parsed.kind) chips.push({ label: t(kindOf(parsed.kind).label), icon: kindLucide(parsed.kind) });
  if (parsed.when) chips.push({ label: parsed.when, icon: Calendar });
  if (parsed.tag) chips.push({ label: `#${parsed.tag}` });
  if (parsed.site) chips.push({ label: parsed.site, icon: Globe });
  if (parsed.favorite) chips.push({ label: t("Favorites"), icon: Star });
  if (parsed.unread) chips.push({ label: t("Unread") });
  const words = parsed.words ? t("for “{words}”", { words: parsed.words }) : "";
  if (chips.length === 0) return [[t("Digging through"), words].filter(Boolean).join(" ")];
  return [t("Digging through"), ...chips, ...(words ? [words] : [])];
}
