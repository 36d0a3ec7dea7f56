import { Check, Palette } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { api } from "../../lib/api";
import {
  colorName,
  countFor,
  dockColors,
  GRID_COLUMNS,
  inkFor,
  isHexColor,
  moveInGrid,
  SHADE_GRID,
  stripShares,
  usedShades,
} from "../../lib/colors";
import { t } from "../../lib/i18n";
import type { Swatch } from "../../lib/types";

const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();
const nameOf = (hex: string) => t(colorName(hex));

export interface ColorDockProps {
  swatches: Swatch[];
  color: string;
  setColor: (hex: string) => void;
}

/** The library's most frequent colours as overlapping dots, and the palette button of the picker. */
export function ColorDock({ swatches, color, setColor }: ColorDockProps) {
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const dots = dockColors(swatches, color);
  return (
    <div className="group/dock flex items-center gap-2">
      <div role="group" aria-label={t("Your most frequent colors")} className="flex items-center">
        {dots.map((d, i) => {
          const tip = d.count === null ? nameOf(d.hex) : t("{color} · {n} items", { color: nameOf(d.hex), n: d.count });
          return (
            <button
              key={d.hex}
              type="button"
              title={tip}
              aria-label={d.current ? t("Stop filtering by {color}", { color: tip }) : t("Show {color}", { color: tip })}
              aria-pressed={d.current}
              onClick={() => setColor(d.current ? "" : d.hex)}
              className={`focus-ring relative grid size-[22px] shrink-0 place-items-center rounded-full ring-2 ring-white transition-[margin,transform] duration-200 ease-snappy dark:ring-neutral-900 ${
                i > 0 ? "-ml-1.5 group-hover/dock:ml-1" : ""
              } ${i >= 3 ? "max-sm:hidden" : ""} ${d.current ? "z-10 -translate-y-0.5 outline-2 outline-offset-1 outline-indigo-500" : ""}`}
              style={{ background: d.hex, transitionDelay: `${i * 25}ms` }}
            >
              {d.current && <Check size={12} strokeWidth={3} aria-hidden style={{ color: inkFor(d.hex) }} />}
            </button>
          );
        })}
      </div>
      <button
        ref={button}
        type="button"
        aria-label={t("Search by color")}
        title={t("Search by color")}
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="focus-ring grid size-7 place-items-center rounded-full text-neutral-500 hover:bg-black/6 hover:text-neutral-900 dark:hover:bg-white/10 dark:hover:text-neutral-50"
      >
        <Palette size={15} aria-hidden />
      </button>
      {open && <ColorPicker anchor={button} swatches={swatches} color={color} setColor={setColor} close={() => setOpen(false)} />}
    </div>
  );
}

interface ColorPickerProps {
  anchor: React.RefObject<HTMLButtonElement | null>;
  swatches: Swatch[];
  color: string;
  setColor: (hex: string) => void;
  close: () => void;
}

function ColorPicker({ anchor, swatches, color, setColor, close }: ColorPickerProps) {
  const box = useRef<HTMLDivElement>(null);
  const grid = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState<{ top: number; left: number } | null>(null);
  const [shades, setShades] = useState<{ hex: string; count: number }[]>([]);
  const [pointed, setPointed] = useState<string | null>(null);
  const [hoveredSegment, setHoveredSegment] = useState<number | null>(null);
  const [cell, setCell] = useState(0);

  useEffect(() => {
    let live = true;
    api.colorCounts([...SHADE_GRID]).then(
      (counts) => live && setShades(usedShades(counts)),
      () => live && setShades([]),
    );
    return () => {
      live = false;
    };
  }, []);

  useLayoutEffect(() => {
    const r = anchor.current?.getBoundingClientRect();
    if (!r) return;
    const width = 340;
    const right = r.right + 4;
    const left = Math.min(Math.max(8, right - width), window.innerWidth - width - 8);
    // eslint-disable-next-line react-hooks/set-state-in-effect -- a popover is placed from its laid-out anchor, before paint
    setPos({ top: r.bottom + 10, left: Math.max(8, left) });
  }, [anchor]);

  useEffect(() => {
    const onDown = (e: PointerEvent) => {
      const target = e.target as Node;
      if (box.current?.contains(target) || anchor.current?.contains(target)) return;
      close();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      close();
      anchor.current?.focus();
    };
    window.addEventListener("pointerdown", onDown, true);
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("resize", close);
    window.addEventListener("blur", close);
    return () => {
      window.removeEventListener("pointerdown", onDown, true);
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("resize", close);
      window.removeEventListener("blur", close);
    };
  }, [anchor, close]);

  const valid = isHexColor(color);
  const pick = (hex: string) => setColor(valid && same(hex, color) ? "" : hex);
  const shown = pointed ?? (valid ? color : null);
  const count = shown ? countFor(shown, swatches, shades) : null;
  const shares = stripShares(swatches, hoveredSegment);
  const focusCell = (i: number) => {
    setCell(i);
    (grid.current?.children[i] as HTMLElement | undefined)?.focus();
  };

  return createPortal(
    <div
      ref={box}
      role="dialog"
      data-color-picker=""
      aria-label={t("Search by color")}
      className="t-panel pop-in fixed z-[130] w-[340px] max-w-[calc(100vw-1rem)] rounded-popover bg-white/95 p-4 shadow-2xl ring-1 ring-black/10 backdrop-blur-2xl dark:bg-neutral-900/95 dark:ring-white/10"
      style={pos ? { top: pos.top, left: pos.left } : { visibility: "hidden" }}
    >
      <div className="flex items-center gap-3">
        <span
          className="size-9 shrink-0 rounded-full ring-1 ring-black/10 dark:ring-white/15"
          style={
            shown ? { background: shown } : { background: "conic-gradient(#e03a3a, #e7c24a, #3f9a4a, #2b8a8a, #3a72d0, #7a4bb3, #e03a3a)" }
          }
        />
        <div className="min-w-0 flex-1">
          <div className="truncate font-semibold">{shown ? nameOf(shown) : t("Search by color")}</div>
          <div className="truncate text-label text-neutral-500">
            {shown
              ? count !== null
                ? t("{n} items in your library", { n: count })
                : t("Items with colors close to it")
              : t("Point at a color, click to find things in it.")}
          </div>
        </div>
        {valid && (
          <button
            type="button"
            onClick={() => setColor("")}
            className="focus-ring h-7 rounded-full px-2.5 text-label font-semibold text-indigo-600 hover:bg-indigo-500/10 dark:text-indigo-300"
          >
            {t("Clear")}
          </button>
        )}
      </div>
      {swatches.length > 0 && (
        <section className="mt-4">
          <h3 className="mb-1.5 text-caption font-semibold tracking-wider text-neutral-500 uppercase">{t("Your library's palette")}</h3>
          <div className="flex h-7 overflow-hidden rounded-lg" onPointerLeave={() => setHoveredSegment(null)}>
            {swatches.map((s, i) => (
              <button
                key={s.hex}
                type="button"
                aria-label={t("{color}, {n} items", { color: nameOf(s.hex), n: s.count })}
                title={t("{color}, {n} items", { color: nameOf(s.hex), n: s.count })}
                aria-pressed={valid && same(s.hex, color)}
                onClick={() => pick(s.hex)}
                onPointerEnter={() => {
                  setHoveredSegment(i);
                  setPointed(s.hex);
                }}
                onPointerLeave={() => setPointed(null)}
                onFocus={() => setPointed(s.hex)}
                onBlur={() => setPointed(null)}
                className="focus-ring relative grid min-w-[10px] place-items-center transition-[flex-grow] duration-200 ease-snappy"
                style={{ background: s.hex, flexGrow: shares[i], flexBasis: 0 }}
              >
                {valid && same(s.hex, color) && <Check size={12} strokeWidth={3} aria-hidden style={{ color: inkFor(s.hex) }} />}
              </button>
            ))}
          </div>
        </section>
      )}
      {shades.length > 0 && (
        <section className="mt-4">
          <h3 className="mb-1.5 text-caption font-semibold tracking-wider text-neutral-500 uppercase">{t("Every shade you've saved")}</h3>
          <div
            ref={grid}
            className="grid gap-1"
            style={{ gridTemplateColumns: `repeat(${GRID_COLUMNS}, minmax(0, 1fr))` }}
            onKeyDown={(e) => {
              if (!["ArrowRight", "ArrowLeft", "ArrowDown", "ArrowUp"].includes(e.key)) return;
              e.preventDefault();
              focusCell(moveInGrid(cell, e.key, shades.length));
            }}
          >
            {shades.map((s, i) => {
              const on = valid && same(s.hex, color);
              return (
                <button
                  key={s.hex}
                  type="button"
                  tabIndex={i === Math.min(cell, shades.length - 1) ? 0 : -1}
                  aria-label={t("{color}, {n} items", { color: nameOf(s.hex), n: s.count })}
                  title={t("{color}, {n} items", { color: nameOf(s.hex), n: s.count })}
                  aria-pressed={on}
                  onClick={() => {
                    setCell(i);
                    pick(s.hex);
                  }}
                  onPointerEnter={() => setPointed(s.hex)}
                  onPointerLeave={() => setPointed(null)}
                  onFocus={() => {
                    setCell(i);
                    setPointed(s.hex);
                  }}
                  onBlur={() => setPointed(null)}
                  className={`focus-ring grid aspect-square place-items-center rounded-md ring-1 ring-black/8 transition-transform hover:scale-110 dark:ring-white/10 ${on ? "outline-2 outline-offset-1 outline-indigo-500" : ""}`}
                  style={{ background: s.hex }}
                >
                  {on && <Check size={11} strokeWidth={3} aria-hidden style={{ color: inkFor(s.hex) }} />}
                </button>
              );
            })}
          </div>
        </section>
      )}
    </div>,
    document.body,
  );
}
