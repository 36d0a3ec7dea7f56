// The side panel's edits of one item: the fields, the save queue and its autosave, an edit refused
// because another program saved the item meanwhile (kept for the user), outside changes taken while
// nothing typed is pending, and the pending edits written before the program quits.
import type { Editor } from "@tiptap/core";
import { useCallback, useEffect, useRef, useState } from "react";
import { caretOf, type Caret } from "../editor/caret";
import { useLatest } from "../../hooks/useLatest";
import { useStateRef } from "../../hooks/useStateRef";
import { api } from "../../lib/api";
import { draftOf, windowDrafts } from "../../lib/drafts";
import { t, tMessage } from "../../lib/i18n";
import { isClean, joinParts } from "../../lib/merge";
import { AUTOSAVE_MS, EDIT_CONFLICT, sameStored, SaveQueue, type Fields, type SaveState } from "../../lib/panel";
import { holdEdits } from "../../lib/pendingEdits";
import { listen } from "../../lib/transport";
import type { Item } from "../../lib/types";
import { planMerge, type Conflict, type FieldMerge } from "./ConflictNotice";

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
  // The note editor's text; a new key mounts a fresh editor for a text that replaced it, with the
  // focus and caret of the editor it replaces when that one had them.
  const [noteText, setNoteText] = useState<{ text: string; key: number; caret: Caret | null }>({ text: "", key: 0, caret: null });
  // The key of the editor mounted now (set before the swap renders): a replaced editor's late
  // changes never reach the fields, so nothing it holds is saved.
  const editorKey = useRef(0);
  // The mounted note editor, for its caret at a swap.
  const noteEditor = useRef<Editor | null>(null);
  const swapEditor = useCallback((text: string) => {
    const caret = caretOf(noteEditor.current);
    editorKey.current += 1;
    setNoteText({ text, key: editorKey.current, caret });
  }, []);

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
      swapEditor(f.content);
    },
    [queue, setFields, swapEditor],
  );
  useEffect(
    () =>
      // What the user typed is the fields as they are when the answer comes (keys typed while the
      // refused save was on its way included), and again when the stored text replaces them.
      queue.onRefused((_sent, base) => {
        setConflict({ mine: currentFields(), base });
        api.get(item.id).then((it) => {
          setConflict((c) => c && { ...c, mine: currentFields() });
          take(it);
        }, failed);
      }),
    [queue, item.id, take, setConflict, currentFields, failed],
  );

  /** A change of the note editor mounted as `key`: a replaced editor's keys go to the notice. */
  const editorChanged = useCallback(
    (key: number, content: string) => {
      if (key === editorKey.current) setFields((f) => ({ ...f, content }));
      else setConflict((c) => c && { ...c, mine: { ...c.mine, content } });
    },
    [setFields, setConflict],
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

  // What is not stored is handed to the native side as it changes, and as it stands when the
  // panel goes (nothing, after a save or a discard): a way out of the page then keeps it.
  const draftNow = useCallback(
    () => draftOf(item.kind, currentFields(), queue.dirty(), currentConflict()?.mine ?? null),
    [item.kind, currentFields, queue, currentConflict],
  );
  useEffect(() => void windowDrafts.update(item.id, draftNow()), [fields, conflict, state, item.id, draftNow]);
  useEffect(() => () => void windowDrafts.update(item.id, draftNow()), [item.id, draftNow]);

  // Quitting or restarting writes what is pending first; a refused or failed write is answered,
  // once the native side holds what could not be written. Keys that came while a save was on its
  // way are saved next, not reported as a failure.
  useEffect(
    () =>
      holdEdits(async () => {
        const answer = await (async () => {
          for (;;) {
            const before = queue.baseline;
            await queue.save();
            if (currentConflict()) return EDIT_CONFLICT;
            if (!queue.dirty()) return "";
            // A save that went through moves the baseline on; one that failed puts it back.
            if (queue.baseline === before) return queue.failure || "Not saved yet";
          }
        })();
        await windowDrafts.update(item.id, draftNow());
        return answer;
      }),
    [queue, currentConflict, item.id, draftNow],
  );

  const dirty = queue.dirty();

  // Autosave after quiet typing; a failed save is retried on the same rhythm while dirty.
  useEffect(() => {
    if (!dirty) return;
    const id = setTimeout(() => void queue.save(), AUTOSAVE_MS);
    return () => clearTimeout(id);
  }, [fields, dirty, queue, state, error]);

  // The user's edit made again on top of the stored text: a three-way merge per field; where both
  // changed the same lines the user picks or edits them first (`merging`), nothing is chosen for them.
  const [merging, setMerging] = useState<FieldMerge[] | null>(null);
  const finishMerge = (chosen: Partial<Fields>) => {
    const stored = queue.baseline;
    if (!stored) return;
    const merged = { ...stored, ...chosen };
    setMerging(null);
    setConflict(null);
    setFields(merged);
    if (merged.content !== stored.content) swapEditor(merged.content);
  };
  const applyMine = () => {
    const c = currentConflict();
    const stored = queue.baseline;
    if (!c || !stored) return;
    const plan = planMerge(c, stored);
    if (plan.some((f) => !isClean(f.parts))) setMerging(plan);
    else finishMerge(Object.fromEntries(plan.map((f) => [f.key, joinParts(f.parts)])));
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
    noteEditor,
    editorChanged,
    queue,
    take,
    applyMine,
    merging,
    setMerging,
    finishMerge,
    dirty,
  };
}
