import { LayoutGrid, List, SlidersHorizontal, Star, Link2Off } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { kindOrder, kinds } from "../../lib/filter";
import { t } from "../../lib/i18n";
import { panelFiltersSet, topTags, WHEN_VALUES, whenPopoverLabel } from "../../lib/search";
import type { Filter, LibraryStats, Swatch, TagCount } from "../../lib/types";
import { Chip } from "../controls/Chip";
import { SegmentedControl } from "../controls/SegmentedControl";
import { SelectMenu } from "../controls/SelectMenu";
import { ColorDock } from "./ColorSearch";

function PanelSection({ title, action, children }: { title: string; action?: ReactNode; children: ReactNode }) {
  return (
    <section className="mt-3 first:mt-0">
      <div className="mb-1.5 flex items-center justify-between">
        <h3 className="text-caption font-semibold tracking-wider text-neutral-500 uppercase">{title}</h3>
        {action}
      </div>
      <div className="flex flex-wrap gap-1.5">{children}</div>
    </section>
  );
}

export interface FiltersPanelProps {
  filter: Filter;
  stats: LibraryStats | null;
  tagCounts: TagCount[];
  swatches: Swatch[];
  view: "grid" | "list";
  setView: (v: "grid" | "list") => void;
  update: (part: Partial<Filter>) => void;
  onManageTags?: () => void;
}

export function FiltersPanel(p: FiltersPanelProps) {
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState<{ top: number; right: number } | null>(null);
  const f = p.filter;

  useLayoutEffect(() => {
    if (!open || !button.current) return;
    const r = button.current.getBoundingClientRect();
    setPos({ top: r.bottom + 8, right: Math.max(8, window.innerWidth - r.right) });
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: PointerEvent) => {
      const target = e.target as Element;
      if (panel.current?.contains(target) || button.current?.contains(target)) return;
      if (target.closest?.("[role=dialog], [role=listbox]")) return;
      setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      if (document.querySelector("[role=dialog][data-color-picker]")) return;
      e.stopPropagation();
      setOpen(false);
      button.current?.focus();
    };
    window.addEventListener("pointerdown", onDown, true);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("pointerdown", onDown, true);
      window.removeEventListener("keydown", onKey);
    };
  }, [open]);

  const counts = p.stats?.kinds ?? {};
  const label = t("Filters and sort");
  return (
    <>
      <button
        ref={button}
        type="button"
        aria-label={label}
        title={label}
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="focus-ring relative grid size-9 place-items-center rounded-full text-neutral-500 hover:bg-black/6 hover:text-neutral-900 dark:hover:bg-white/10 dark:hover:text-neutral-50"
      >
        <SlidersHorizontal size={16} aria-hidden />
        {panelFiltersSet(f) && <span className="absolute top-1.5 right-1.5 size-2 rounded-full bg-indigo-500" />}
      </button>
      {open &&
        createPortal(
          <div
            ref={panel}
            role="dialog"
            aria-label={label}
            className="t-panel pop-in fixed z-[120] w-[22rem] max-w-[calc(100vw-1rem)] rounded-popover bg-white/95 p-4 shadow-2xl ring-1 ring-black/10 backdrop-blur-2xl dark:bg-neutral-900/95 dark:ring-white/10"
            style={pos ? { top: pos.top, right: pos.right } : { visibility: "hidden" }}
          >
            <PanelSection title={t("Show")}>
              <Chip
                label={t("All")}
                selected={!f.kind && !f.favorite && !f.broken}
                onPress={() => p.update({ kind: "", favorite: false, broken: false })}
              />
              {kindOrder
                .filter((k) => (counts[k] ?? 0) > 0)
                .map((k) => (
                  <Chip
                    key={k}
                    label={t(kinds[k].label)}
                    selected={f.kind === k}
                    onPress={() => p.update({ kind: f.kind === k ? "" : k })}
                  />
                ))}
              {(p.stats?.favorites ?? 0) > 0 && (
                <Chip label={t("Favorites")} icon={Star} selected={f.favorite} onPress={() => p.update({ favorite: !f.favorite })} />
              )}
              {(p.stats?.broken ?? 0) > 0 && (
                <Chip label={t("Broken links")} icon={Link2Off} selected={f.broken} onPress={() => p.update({ broken: !f.broken })} />
              )}
            </PanelSection>
            <PanelSection title={t("Saved (when)")}>
              {WHEN_VALUES.map((w) => (
                <Chip
                  key={w.value}
                  label={t(whenPopoverLabel(w.value))}
                  selected={f.when === w.value}
                  onPress={() => p.update({ when: f.when === w.value ? "" : w.value })}
                />
              ))}
            </PanelSection>
            {p.swatches.length > 0 && (
              <PanelSection title={t("Color")}>
                <ColorDock swatches={p.swatches} color={f.color} setColor={(color) => p.update({ color })} />
              </PanelSection>
            )}
            {p.tagCounts.length > 0 && (
              <PanelSection
                title={t("Tags")}
                action={
                  p.onManageTags && (
                    <button
                      type="button"
                      className="focus-ring rounded text-caption font-semibold text-indigo-600 dark:text-indigo-300"
                      onClick={p.onManageTags}
                    >
                      {t("Manage tags")}
                    </button>
                  )
                }
              >
                {topTags(p.tagCounts, 14).map((tag) => (
                  <Chip key={tag} label={`#${tag}`} selected={f.tag === tag} onPress={() => p.update({ tag: f.tag === tag ? "" : tag })} />
                ))}
              </PanelSection>
            )}
            <div className="mt-4 flex items-center justify-between gap-2 border-t border-black/8 pt-3 dark:border-white/10">
              <SelectMenu
                label={t("Sort")}
                value={f.sort}
                onChange={(sort) => p.update({ sort })}
                options={[
                  { value: "", label: f.query ? t("Best match") : t("Newest first") },
                  { value: "oldest", label: t("Oldest first") },
                  { value: "title", label: t("Title A–Z") },
                  { value: "site", label: t("Website") },
                ]}
              />
              <SegmentedControl
                label={t("View")}
                iconOnly
                value={p.view}
                onChange={p.setView}
                segments={[
                  { value: "grid", label: t("Grid view (V)"), icon: LayoutGrid },
                  { value: "list", label: t("List view (V)"), icon: List },
                ]}
              />
            </div>
          </div>,
          document.body,
        )}
    </>
  );
}
