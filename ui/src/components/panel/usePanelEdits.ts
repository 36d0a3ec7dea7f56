// The side panel's edits of one item: the fields, the save queue and its autosave, an edit refused
// because another program saved the item meanwhile (kept for the user), outside changes taken while
// nothing typed is pending, and the pending edits written before the program quits.
import { useCallback, useEffect, useState } from "react";
import { useLatest } from "../../hooks/useLatest";
import { useStateRef } from "../../hooks/useStateRef";
import { api } from "../../lib/api";
import { t, tMessage } from "../../lib/i18n";
import { mergeText } from "../../lib/merge";
import { AUTOSAVE_MS, EDIT_CONFLICT, sameStored, SaveQueue, type Fields, type SaveState } from "../../lib/panel";
import { holdEdits } from "../../lib/pendingEdits";
import { listen } from "../../lib/transport";
import type { Item } from "../../lib/types";
import type { Conflict } from "./ConflictNotice";

export const fieldsOf = (i: Pick<Item, "title" | "content" | "note" | "tags">): Fields => ({
  title: i.title ?? "",
  content: i.content ?? "",
  note: i.note ?? "",
  tags: i.tags ?? "",
});

export function usePanelEdits(item: Item, onChanged: () => void, failAction: (e: unknown) => void) {
  const [full, setFull] = useState<Item | null>(null);
  const [fields, setFields, currentFields] = useStateRef<Fields>(() => ({ ...fieldsOf(item), content: "" }));
  const [state, setState] = useState<SaveState>("idle");
  // Save failures and failures of other actions (copy, save as, summary, clipboard, loading) are
  // kept apart: only a failed save may say the edits are not saved.
  const [error, setError] = useState("");
  const [, setDirtyTick] = useState(0);
  // An edit refused because the stored text changed meanwhile: what the user typed, kept.
  const [conflict, setConflict, currentConflict] = useStateRef<Conflict | null>(null);
  // The note editor's text; a new key mounts a fresh editor for a text that replaced it.
  const [noteText, setNoteText] = useState({ text: "", key: 0 });

  const changed = useLatest(onChanged);
  const failed = useLatest(failAction);
  // One queue per panel; the panel is remounted for another item.
  const [queue] = useState(
    () =>
      new SaveQueue(
        item.kind,
        (patch, base) => api.update(item.id, patch, base),
        currentFields,
        (s, err) => {
          setState(s);
          if (err !== null) setError(err ? t("Not saved: {error}", { error: tMessage(err) }) : "");
          if (s === "saved") changed();
          if (s === "idle") setDirtyTick((n) => n + 1);
        },
      ),
  );

  // The stored item becomes what is edited: baseline, fields and a fresh note editor.
  const take = useCallback(
    (it: Item) => {
      const f = fieldsOf(it);
      queue.rebase(f);
      setFields(f);
      setFull(it);
      setNoteText((n) => ({ text: f.content, key: n.key + 1 }));
    },
    [queue, setFields],
  );
  useEffect(
    () =>
      queue.onRefused((mine, base) => {
        setConflict({ mine, base });
        api.get(item.id).then(take, failed);
      }),
    [queue, item.id, take, setConflict, failed],
  );

  // Another program's save, announced by a rescan, is taken while nothing typed is pending.
  useEffect(
    () =>
      listen("items-changed", () => {
        const idle = () => queue.baseline !== null && !queue.sending && !queue.dirty() && !currentConflict();
        if (!idle()) return;
        const asked = queue.baseline;
        api.get(item.id).then(
          (it) => {
            if (idle() && queue.baseline === asked && !sameStored(fieldsOf(it), asked!)) take(it);
          },
          () => {},
        );
      }),
    [queue, item.id, take, currentConflict],
  );

  // Quitting or restarting writes what is pending first; a refused or failed write is answered.
  useEffect(
    () =>
      holdEdits(async () => {
        await queue.save();
        if (currentConflict()) return EDIT_CONFLICT;
        return queue.dirty() ? queue.failure || "Not saved yet" : "";
      }),
    [queue, currentConflict],
  );

  const dirty = queue.dirty();

  // Autosave after quiet typing; a failed save is retried on the same rhythm while dirty.
  useEffect(() => {
    if (!dirty) return;
    const id = setTimeout(() => void queue.save(), AUTOSAVE_MS);
    return () => clearTimeout(id);
  }, [fields, dirty, queue, state, error]);

  // The user's edit made again on top of the stored text: merged where the two changed different
  // lines, else the user's text as typed.
  const applyMine = () => {
    const c = currentConflict();
    const stored = queue.baseline;
    if (!c || !stored) return;
    const merged = { ...stored };
    for (const key of ["title", "content", "note", "tags"] as const)
      if (c.mine[key] !== c.base[key]) merged[key] = mergeText(c.base[key], c.mine[key], stored[key]) ?? c.mine[key];
    setConflict(null);
    setFields(merged);
    if (merged.content !== stored.content) setNoteText((n) => ({ text: merged.content, key: n.key + 1 }));
  };

  return {
    full,
    fields,
    setFields,
    currentFields,
    state,
    error,
    conflict,
    setConflict,
    currentConflict,
    noteText,
    queue,
    take,
    applyMine,
    dirty,
  };
}
