import { useEffect, useState } from "react";
import { useStateRef } from "../../hooks/useStateRef";
import type { AiStatus, Item, LlmStatus } from "../../lib/types";

const FRESH_MS = 2600;

/** Work in progress and its traces: the engines, the link check, the last undo, new saves, the trash. */
export function useStatusState() {
  const [ai, setAi] = useState<AiStatus | null>(null);
  const [llm, setLlm] = useState<LlmStatus | null>(null);
  /** "done/total" while a link check runs, else empty. */
  const [linkProgress, setLinkProgress, getLinkProgress] = useStateRef("");
  /** The trash id that Ctrl+Z restores. */
  const [undo, setUndo, getUndo] = useStateRef<string | null>(null);
  const [fresh, setFresh] = useState<Set<string>>(() => new Set());
  const [trashItems, setTrashItems] = useState<Item[]>([]);

  // Fresh cards glow for a moment after each save.
  useEffect(() => {
    if (fresh.size === 0) return;
    const id = setTimeout(() => setFresh(new Set()), FRESH_MS);
    return () => clearTimeout(id);
  }, [fresh]);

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
    fresh,
    setFresh,
    trashItems,
    setTrashItems,
  };
}

export type Status = ReturnType<typeof useStatusState>;
