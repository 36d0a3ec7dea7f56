import type { DragEvent, KeyboardEvent, MouseEvent } from "react";
import type { Item } from "../../lib/types";

export interface CardCallbacks {
  onOpen: (item: Item) => void;
  onMenu: (e: MouseEvent | KeyboardEvent, item: Item) => void;
  onFavorite: (item: Item) => void;
  onSelect: (item: Item, range: boolean) => void;
  onDragStart: (e: DragEvent, item: Item) => void;
  /** A note card's task box clicked, seen in state `seen`; answers whether the tick landed. */
  onTask: (item: Item, index: number, seen: boolean) => Promise<boolean>;
}

export interface CardProps extends CardCallbacks {
  item: Item;
  index: number;
  fresh: boolean;
  cursor: boolean;
  checked: boolean;
  selecting: boolean;
  trash: boolean;
}
