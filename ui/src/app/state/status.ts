import { useCallback, useEffect, useState, useSyncExternalStore } from "react";
import { useStateRef } from "../../hooks/useStateRef";
import type { AiStatus, Item, LlmStatus } from "../../lib/types";
import { ValueSlot } from "../../lib/valueSlot";

const FRESH_MS = 2600;

/** Work in progress and its traces: the engines, the link check, the last undo, new saves, the trash. */
export function useStatusState() {
  const [ai, setAi] = useState<AiStatus | null>(null);
  const [llm, setLlm] = useState<LlmStatus | null>(null);
  /** "done/total" while a link check runs, else empty. */
  const [linkProgress, setLinkProgress, getLinkProgress] = useStateRef("");
  /** The trash id that Ctrl+Z restores. */
  const [undo, setUndo, getUndo] = useStateRef<string | null>(null);
  // The fresh cards live in a slot the card grid reads (useFreshCards): a save marks its card
  // without redrawing the window.
  const [freshCards] = useState(() => new ValueSlot<Set<string>>(new Set()));
  const [trashItems, setTrashItems] = useState<Item[]>([]);
  const setFresh = useCallback((ids: Set<string>) => freshCards.set(ids), [freshCards]);

  // Fresh cards glow for a moment after each save.
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const off = freshCards.subscribe(() => {
      clearTimeout(timer);
      if (freshCards.get().size > 0) timer = setTimeout(() => freshCards.set(new Set()), FRESH_MS);
    });
    return () => {
      off();
      clearTimeout(timer);
    };
  }, [freshCards]);

  return {
    ai,
    setAi,
    llm,
    setLlm,
    linkProgress,
    setLinkProgress,
    getLinkProgress,
    undo,
    setUndo,
    getUndo,
    freshCards,
    setFresh,
    trashItems,
    setTrashItems,
  };
}

export type Status = ReturnType<typeof useStatusState>;

/** The ids of the cards just saved, for the card grid. */
export function useFreshCards(slot: ValueSlot<Set<string>>): Set<string> {
  return useSyncExternalStore(slot.subscribe, slot.get);
}
