// The scrolling card grid of the library and of the trash, with the context menu of a card.
import { useRef, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import { CardGrid } from "../components/cards/CardGrid";
import { useActions } from "../app/actions/useLibraryActions";
import { useFreshCardsState, useItemFocus, useLib, useOverlays, usePreferences, useToastsState } from "../app/AppState";
import { itemMenu, selectionMenu, trashItemMenu } from "../app/menus";
import { useCollectionMenu } from "../app/useCollectionMenu";
import { useLatest } from "../hooks/useLatest";
import type { Item } from "../lib/types";

export interface ItemGridProps {
  items: Item[];
  trash: boolean;
  lead: ReactNode[];
  hasMore: boolean;
  /** Shown under the grid when it has no items. */
  empty: ReactNode;
}

export function ItemGrid(p: ItemGridProps) {
  const lib = useLib();
  const { view, density } = usePreferences();
  const { selection, cursor, setCursor } = useItemFocus();
  const fresh = useFreshCardsState();
  const { setMenu } = useOverlays();
  const { fail } = useToastsState();
  const actions = useActions();
  const collectionMenu = useCollectionMenu();
  const scroller = useRef<HTMLDivElement>(null);

  // Card callbacks stay stable so memoised cards redraw only when their own item changes.
  const onMenu = useLatest((e: MouseEvent | KeyboardEvent, item: Item) => {
    let x = "clientX" in e ? e.clientX : 0;
    let y = "clientY" in e ? e.clientY : 0;
    if (x === 0 && y === 0) {
      const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
      x = r.left + 24;
      y = r.top + 24;
    }
    setCursor(item.id);
    if (p.trash) {
      setMenu({ x, y, actions: trashItemMenu(item, actions) });
      return;
    }
    const collection = actions.collectionOnScreen();
    const openCollectionMenu = (ids: string[]) => collectionMenu.openAt(ids, x, y);
    if (selection.size > 1 && selection.has(item.id)) {
      const selected = lib.items.filter((i) => selection.has(i.id));
      setMenu({ x, y, actions: selectionMenu(selected, actions, { collection, openCollectionMenu }) });
    } else setMenu({ x, y, actions: itemMenu(item, actions, { collection, fail, openCollectionMenu }) });
  });
  const loadMore = useLatest(() => void lib.loadMore());

  return (
    <div ref={scroller} className="min-h-0 flex-1 overflow-y-auto px-8 pt-2 pb-10 max-[560px]:px-4">
      <CardGrid
        items={p.items}
        view={view}
        size={density}
        selection={selection}
        lead={p.lead}
        fresh={fresh}
        cursor={cursor}
        trash={p.trash}
        hasMore={p.hasMore}
        dealKey={p.trash ? "trash" : JSON.stringify(lib.listFilter)}
        loadMore={loadMore}
        scroller={scroller}
        onOpen={actions.openItem}
        onMenu={onMenu}
        onFavorite={actions.favourite}
        onSelect={actions.select}
        onDragStart={actions.dragCards}
        onTask={actions.tickTask}
      />
      {p.items.length > 0 ? null : p.empty}
    </div>
  );
}
