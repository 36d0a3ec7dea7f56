import { useEffect, useMemo, useRef, useState } from "react";
import type { Library } from "../../hooks/useLibrary";
import { useStateRef } from "../../hooks/useStateRef";
import type { Page } from "../../lib/pages";
import type { Item } from "../../lib/types";

/**
 * The keyboard cursor, the selection and its anchor, and the item open in the side panel. The
 * panel's item is `held` as well, so it stays open while a reload no longer lists it.
 */
export function useItemFocusState(lib: Library, page: Page) {
  const [cursor, setCursor, getCursor] = useStateRef<string | null>(null);
  const [selection, setSelection, getSelection] = useStateRef<Set<string>>(() => new Set());
  /** Where a shift-click range starts; nothing draws it. */
  const anchor = useRef<string | null>(null);
  const [openId, setOpenId] = useState<string | null>(null);
  const [held, setHeld] = useState<Item | null>(null);

  // Changing the filter or the page clears the cursor and the selection.
  useEffect(() => {
    setCursor(null);
    setSelection(new Set());
  }, [lib.filter, page, setCursor, setSelection]);

  // A change of the loaded list drops selected ids that are no longer listed.
  useEffect(() => {
    setSelection((sel) => {
      if (sel.size === 0) return sel;
      const listed = new Set(lib.items.map((i) => i.id));
      const next = new Set([...sel].filter((id) => listed.has(id)));
      return next.size === sel.size ? sel : next;
    });
  }, [lib.items, setSelection]);

  const openItem = useMemo(() => {
    if (page !== "library" || !openId) return null;
    return lib.items.find((i) => i.id === openId) ?? (held?.id === openId ? held : null);
  }, [page, openId, lib.items, held]);

  // The panel's item is gone from the library: the panel closes for good.
  if (openId && page === "library" && !openItem) setOpenId(null);

  return { cursor, setCursor, getCursor, selection, setSelection, getSelection, anchor, openId, setOpenId, held, setHeld, openItem };
}

export type ItemFocus = ReturnType<typeof useItemFocusState>;
