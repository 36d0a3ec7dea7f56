import { useEffect, useMemo, useRef, type ReactNode, type RefObject } from "react";
import { cardWidth, columnWidth, estimateCardHeight, LEAD_CARD_HEIGHT, masonryColumns } from "../../lib/cards";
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
}

export function CardGrid(p: CardGridProps) {
  const box = useRef<HTMLDivElement>(null);
  const sentinel = useRef<HTMLDivElement>(null);
  const target = cardWidth(p.size);
  const { width, columns } = useColumns(box, target);
  const colWidth = columnWidth(width, columns);
  const selecting = p.selection.size > 0;

  const dealt = useMemo(() => {
    const heights = [...p.lead.map(() => LEAD_CARD_HEIGHT), ...p.items.map((it) => estimateCardHeight(it, colWidth))];
    return masonryColumns(heights, columns);
  }, [p.items, p.lead, colWidth, columns]);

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
    };
    return p.view === "list" ? <ListRow key={item.id} {...props} /> : <GridCard key={item.id} {...props} />;
  };

  if (p.view === "list") {
    return (
      <div ref={box} className="mx-auto flex max-w-[56rem] flex-col gap-1">
        {p.lead}
        {p.items.map(card)}
        <div ref={sentinel} className="h-px" />
      </div>
    );
  }
  const leadCount = p.lead.length;
  return (
    <div ref={box}>
      <div className="flex items-start gap-4">
        {dealt.map((col, c) => (
          <div key={c} className="flex min-w-0 flex-1 flex-col gap-4">
            {col.map((i) => (i < leadCount ? <div key={`lead-${i}`}>{p.lead[i]}</div> : card(p.items[i - leadCount], i - leadCount)))}
          </div>
        ))}
      </div>
      <div ref={sentinel} className="h-px" />
    </div>
  );
}
