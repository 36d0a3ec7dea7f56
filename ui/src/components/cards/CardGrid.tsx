import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type ReactNode,
  type RefObject,
} from "react";
import { cardWidth, columnWidth, columnWindow, estimateCardHeight, GAP, LEAD_CARD_HEIGHT, LIST_ROW_HEIGHT } from "../../lib/cards";
import { traceCommit, traced, traceRenderBody, traceRenderStart } from "../../lib/pageTrace";
import { pictureFailures, shownItem } from "../../lib/pictures";
import { CardPlacer } from "../../lib/placement";
import type { Item } from "../../lib/types";
import { GridCard } from "./GridCard";
import { ListRow } from "./ListRow";
import type { CardCallbacks } from "./types";
import { useColumns } from "./useColumns";

export interface CardGridProps extends CardCallbacks {
  items: Item[];
  view: "grid" | "list";
  size: number;
  selection: Set<string>;
  lead: ReactNode[];
  fresh: Set<string>;
  cursor: string | null;
  trash: boolean;
  hasMore: boolean;
  loadMore: () => void;
  scroller: RefObject<HTMLElement | null>;
  /** The cards are dealt afresh when this changes (the filter); a reload under the same one keeps their places. */
  dealKey?: string;
}

/** Cards are drawn this far above and below the visible part of the scroller. */
const OVERSCAN = 1200;
/** The drawn band moves in steps of this many pixels, so small scrolls don't re-render. */
const STEP = 300;
const LIST_GAP = 4;

/**
 * The visible band of the scroller in the grid's own coordinates, rounded to STEP. A new grid sits
 * at the top of its scroller, so its first drawing holds only what the window can show; the
 * overscan follows once that is on screen.
 */
function useBand(box: RefObject<HTMLElement | null>, scroller: RefObject<HTMLElement | null>) {
  const [band, setBand] = useState(() => ({ from: -OVERSCAN, to: window.innerHeight || 2400 }));
  // A passive effect: the scroller (the parent's element) has its ref only after the grid's own
  // layout effects ran, and a band never read would leave everything below its guess undrawn.
  useEffect(() => {
    const sc = scroller.current;
    const el = box.current;
    if (!sc || !el) return;
    let frame = 0;
    const read = () => {
      frame = 0;
      const offset = el.getBoundingClientRect().top - sc.getBoundingClientRect().top;
      const top = Math.floor(-offset / STEP) * STEP;
      const from = top - OVERSCAN;
      const to = top + STEP + (sc.clientHeight || 2400) + OVERSCAN;
      setBand((b) => (b.from === from && b.to === to ? b : { from, to }));
    };
    const later = () => {
      if (!frame) frame = requestAnimationFrame(read);
    };
    read();
    sc.addEventListener("scroll", later, { passive: true });
    const ro = new ResizeObserver(later);
    ro.observe(sc);
    return () => {
      sc.removeEventListener("scroll", later);
      ro.disconnect();
      if (frame) cancelAnimationFrame(frame);
    };
  }, [box, scroller]);
  return band;
}

/**
 * Estimated heights by item and column width: a reload that keeps an item's record estimates it once.
 * An item whose picture failed is estimated as the card it is drawn as, without the picture.
 */
const estimates = new WeakMap<Item, { width: number; height: number }>();
function estimate(listed: Item, width: number): number {
  const item = shownItem(listed);
  const known = estimates.get(item);
  if (known?.width === width) return known.height;
  const height = estimateCardHeight(item, width);
  estimates.set(item, { width, height });
  return height;
}

/** Heights of drawn cards by key, kept up to date as their pictures load; a new map on every change. */
function useMeasured(columnsRef: RefObject<HTMLDivElement | null>): Map<string, number> {
  const [heights, setHeights] = useState(() => new Map<string, number>());
  const ro = useRef<ResizeObserver | null>(null);
  useEffect(() => {
    ro.current = new ResizeObserver((entries) => {
      const readings: [string, number][] = [];
      for (const e of entries) {
        const el = e.target as HTMLElement;
        const key = el.dataset.slot;
        const h = el.offsetHeight;
        if (key && h) readings.push([key, h]);
      }
      setHeights((prev) => {
        let next: Map<string, number> | null = null;
        for (const [key, h] of readings) {
          if (Math.abs((prev.get(key) ?? -1) - h) < 1) continue;
          next ??= new Map(prev);
          next.set(key, h);
        }
        return next ?? prev;
      });
    });
    return () => ro.current?.disconnect();
  }, []);
  useLayoutEffect(() => {
    const root = columnsRef.current;
    const obs = ro.current;
    if (!root || !obs) return;
    // Re-observe only what is drawn now, so cards scrolled out of the band are let go.
    obs.disconnect();
    root.querySelectorAll<HTMLElement>("[data-slot]").forEach((el) => obs.observe(el));
  });
  return heights;
}

export function CardGrid(p: CardGridProps) {
  traceRenderStart("grid render");
  useLayoutEffect(() => traceCommit("grid render"));
  const box = useRef<HTMLDivElement>(null);
  const columnsBox = useRef<HTMLDivElement>(null);
  const sentinel = useRef<HTMLDivElement>(null);
  const target = cardWidth(p.size);
  const { width, columns } = useColumns(box, target);
  const colWidth = columnWidth(width, columns);
  const selecting = p.selection.size > 0;
  const list = p.view === "list";
  const leadCount = p.lead.length;
  const band = useBand(box, p.scroller);
  const measured = useMeasured(columnsBox);
  const failures = useSyncExternalStore(pictureFailures.subscribe, pictureFailures.snapshot);
  const slotKey = useCallback(
    (i: number) => (i < leadCount ? `lead-${i}` : `${list ? "row" : "card"}-${colWidth}-${p.items[i - leadCount].id}`),
    [leadCount, list, colWidth, p.items],
  );

  // Each card keeps its column across reloads of the same list (see placeCards); the orders give
  // each card the list position it was dealt at.
  const [placer] = useState(() => new CardPlacer());
  const { dealt, orders } = useMemo(() => {
    if (list) {
      placer.forget();
      const all = Array.from({ length: leadCount + p.items.length }, (_, i) => i);
      return { dealt: [all], orders: all };
    }
    return traced("grid deal", () => {
      const leads = Array.from({ length: leadCount }, (_, i) => i);
      const keys = [...leads.map((i) => `lead-${i}`), ...p.items.map((it) => it.id)];
      const heights = [...leads.map(() => LEAD_CARD_HEIGHT), ...p.items.map((it) => estimate(it, colWidth))];
      const placed = placer.place(keys, heights, columns, `${colWidth}|${p.dealKey ?? ""}`);
      return { dealt: placed.dealt, orders: keys.map((key) => placed.slots.get(key)?.order ?? 0) };
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps -- a failed picture changes the estimates
  }, [placer, list, p.items, leadCount, colWidth, columns, p.dealKey, failures]);

  // Where each column's cards sit: measured heights where drawn before, the estimate otherwise.
  const windows = useMemo(() => {
    const guess = (i: number) =>
      i < leadCount ? (list ? LIST_ROW_HEIGHT : LEAD_CARD_HEIGHT) : list ? LIST_ROW_HEIGHT : estimate(p.items[i - leadCount], colWidth);
    return dealt.map((col) => {
      const hs = col.map((i) => measured.get(slotKey(i)) ?? guess(i));
      return columnWindow(hs, list ? LIST_GAP : GAP, band.from, band.to);
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps -- a failed picture changes the estimates
  }, [dealt, band, measured, slotKey, colWidth, list, leadCount, p.items, failures]);

  const { hasMore, loadMore, scroller } = p;
  useEffect(() => {
    const el = sentinel.current;
    if (!el || !hasMore) return;
    const io = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && loadMore(), {
      root: scroller.current,
      rootMargin: "1200px",
    });
    io.observe(el);
    return () => io.disconnect();
  }, [hasMore, loadMore, scroller, p.items.length]);

  const card = (item: Item, index: number) => {
    const props = {
      item,
      index,
      fresh: p.fresh.has(item.id),
      cursor: p.cursor === item.id,
      checked: p.selection.has(item.id),
      selecting,
      trash: p.trash,
      onOpen: p.onOpen,
      onMenu: p.onMenu,
      onFavorite: p.onFavorite,
      onSelect: p.onSelect,
      onDragStart: p.onDragStart,
      onTask: p.onTask,
    };
    return list ? <ListRow key={item.id} {...props} /> : <GridCard key={item.id} {...props} />;
  };
  const slot = (i: number) => (
    <div key={i < leadCount ? `lead-${i}` : p.items[i - leadCount].id} data-slot={slotKey(i)} className={list ? "flex flex-col" : ""}>
      {i < leadCount ? p.lead[i] : card(p.items[i - leadCount], orders[i] - leadCount)}
    </div>
  );

  traceRenderBody("grid render");
  if (list) {
    const w = windows[0];
    return (
      <div ref={box} data-loaded={p.items.length} className="mx-auto max-w-[56rem]">
        <div ref={columnsBox} className="flex flex-col gap-1" style={{ paddingTop: w.before, paddingBottom: w.after }}>
          {dealt[0].slice(w.start, w.end).map(slot)}
        </div>
        <div ref={sentinel} className="h-px" />
      </div>
    );
  }
  return (
    <div ref={box} data-loaded={p.items.length}>
      <div ref={columnsBox} className="flex items-start gap-4">
        {dealt.map((col, c) => (
          <div
            key={c}
            className="flex min-w-0 flex-1 flex-col gap-4"
            style={{ paddingTop: windows[c].before, paddingBottom: windows[c].after }}
          >
            {col.slice(windows[c].start, windows[c].end).map(slot)}
          </div>
        ))}
      </div>
      <div ref={sentinel} className="h-px" />
    </div>
  );
}
