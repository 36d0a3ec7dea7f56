import { useCallback, useRef, useState } from "react";
import type { ComposerHandle } from "../../components/cards/NoteComposer";

// Asked from another page, the composer exists only once the library page has rendered again.
const FOCUS_DELAY_MS = 60;

/** The note being written at the head of the library; it outlives a visit to another page. */
export function useComposerState() {
  const [text, setText] = useState("");
  const handle = useRef<ComposerHandle>(null);
  const focusSoon = useCallback(() => setTimeout(() => handle.current?.focus(), FOCUS_DELAY_MS), []);
  return { text, setText, handle, focusSoon };
}

export type Composer = ReturnType<typeof useComposerState>;
