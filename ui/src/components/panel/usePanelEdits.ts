// The side panel's edits of one item: the fields, the save queue and its autosave, an edit refused
// because another program saved the item meanwhile (merged with that program's text at once, or
// held for the user's choice where both changed the same lines), outside changes taken while
// nothing typed is pending, and the pending edits written before the program quits.
import type { Editor } from "@tiptap/core";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { caretOf, type Caret } from "../editor/caret";
import { useLatest } from "../../hooks/useLatest";
import { useStateRef } from "../../hooks/useStateRef";
import { api } from "../../lib/api";
import { draftOf, windowDrafts } from "../../lib/drafts";
import { t, tMessage } from "../../lib/i18n";
import { mergedFields, planIsClean, planMerge, type Conflict, type FieldMerge } from "../../lib/conflict";
import { AUTOSAVE_MS, EDIT_CONFLICT, ITEM_GONE, sameStored, SaveQueue, type Fields, type SaveState } from "../../lib/panel";
import { holdEdits } from "../../lib/pendingEdits";
import { listen } from "../../lib/transport";
import type { Item, ItemsChangedEvent } from "../../lib/types";

export const fieldsOf = (i: Pick<Item, "title" | "content" | "note" | "tags">): Fields => ({
  title: i.title ?? "",
  content: i.content ?? "",
  note: i.note ?? "",
  tags: i.tags ?? "",
});

/** Whether a failed read says the item is no longer in the library. */
const isGone = (e: unknown) => [ITEM_GONE, "Query returned no rows"].includes(String((e as Error)?.message ?? e));

export function usePanelEdits(item: Item, onChanged: () => void, failAction: (e: unknown) => void) {
  const [full, setFull] = useState<Item | null>(null);
  const [fields, setFields, currentFields] = useStateRef<Fields>(() => ({ ...fieldsOf(item), content: "" }));
  const [state, setState] = useState<SaveState>("idle");
  // Save failures and failures of other actions (copy, save as, summary, clipboard, loading) are
  // kept apart: only a failed save may say the edits are not saved.
  const [error, setError] = useState("");
  const [, setDirtyTick] = useState(0);
  // An edit refused because the stored text changed meanwhile, whose merge waits for the user's
  // choice: nothing is saved until then, and everything typed until then is the user's.
  const [conflict, setConflict, currentConflict] = useStateRef<Conflict | null>(null);
  // The other program's change was merged with the typing at once: the panel says so in one line.
  const [merged, setMerged] = useState(false);
  // The item's file was deleted or moved away by another program: what is typed can only go to a
  // new note.
  const [gone, setGone] = useState(false);
  // The item's id: another program may rename its file, and the panel follows it.
  const id = useRef(item.id);
  // The note editor's text; a new key mounts a fresh editor for a text that replaced it, with the
  // focus and caret of the editor it replaces when that one had them.
  const [noteText, setNoteText] = useState<{ text: string; key: number; caret: Caret | null }>({ text: "", key: 0, caret: null });
  // The key of the editor mounted now (set before the swap renders): a replaced editor's late
  // changes (its teardown) never reach the fields.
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
        (patch, base) => api.update(id.current, patch, base),
        currentFields,
        (s, err) => {
          setState(s);
          if (err === ITEM_GONE) setGone(true);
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
  // The user's fields made again on top of what the other program stored (`theirs`): what merges
  // cleanly replaces the fields and the note's editor in one go (no key can come between reading
  // the typing and the swap) and is saved; a clash waits for the user's choice.
  const settle = useCallback(
    (base: Fields, theirs: Fields) => {
      const mine = currentFields();
      const plan = planMerge(base, mine, theirs);
      if (!planIsClean(plan)) {
        setConflict({ base, theirs });
        setMerged(false);
        return;
      }
      const next = mergedFields(plan, theirs);
      queue.rebase(theirs);
      setConflict(null);
      setMerged(true);
      flushSync(() => {
        setFields(next);
        if (next.content !== mine.content) swapEditor(next.content);
      });
      void queue.save();
    },
    [queue, currentFields, setConflict, setFields, swapEditor],
  );
  useEffect(
    () =>
      // What the user typed is the fields as they are when the stored text has been read (keys typed
      // while the refused save was on its way included).
      queue.onRefused((_sent, base) => {
        setConflict({ base, theirs: null });
        api.get(id.current).then((it) => {
          setFull(it);
          settle(base, fieldsOf(it));
        }, failed);
      }),
    [queue, settle, setConflict, failed],
  );

  /** A change of the note editor mounted as `key`. */
  const editorChanged = useCallback(
    (key: number, content: string) => {
      if (key === editorKey.current) setFields((f) => ({ ...f, content }));
    },
    [setFields],
  );

  // Another program's save, announced by a rescan, is taken while nothing typed is pending; while a
  // clash waits for the user, the merge is made again on the newest stored text.
  useEffect(
    () =>
      listen("items-changed", (event: ItemsChangedEvent) => {
        // The file renamed by another program, the same item as the sync sees it: followed.
        const to = event?.moved?.[id.current];
        if (to) {
          id.current = to;
          setGone(false);
        }
        const waiting = currentConflict();
        if (waiting?.theirs) {
          api.get(id.current).then(
            (it) => {
              const c = currentConflict();
              if (c?.theirs && !sameStored(fieldsOf(it), c.theirs)) settle(c.base, fieldsOf(it));
            },
            () => {},
          );
          return;
        }
        const idle = () => queue.baseline !== null && !queue.sending && !queue.dirty() && !currentConflict();
        const asked = queue.baseline;
        api.get(id.current).then(
          (it) => {
            if (idle() && queue.baseline === asked && !sameStored(fieldsOf(it), asked!)) take(it);
          },
          (e: unknown) => {
            if (isGone(e)) setGone(true);
          },
        );
      }),
    [queue, take, settle, currentConflict],
  );

  /** The text as it stands saved as a new note; answers the new note's id. */
  const saveAsNew = useCallback(async (): Promise<string | null> => {
    const f = currentFields();
    try {
      const saved = await api.saveItem({ kind: "note", title: f.title, content: f.content, note: f.note, tags: f.tags });
      queue.discard();
      setConflict(null);
      return saved.id;
    } catch (e) {
      failed(e);
      return null;
    }
  }, [queue, currentFields, setConflict, failed]);

  // What is not stored is handed to the native side as it changes, and as it stands when the
  // panel goes (nothing, after a save or a discard): a way out of the page then keeps it.
  const draftNow = useCallback(
    () => draftOf(item.kind, currentFields(), queue.dirty(), currentConflict() ? currentFields() : null),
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

  // Autosave after quiet typing; a failed save is retried on the same rhythm while dirty, but not
  // to a file that is gone.
  useEffect(() => {
    if (!dirty || gone) return;
    const id = setTimeout(() => void queue.save(), AUTOSAVE_MS);
    return () => clearTimeout(id);
  }, [fields, dirty, gone, queue, state, error]);

  // Where both sides changed the same lines: the merge of what the user has typed so far, and the
  // user's choice for each clash made into the fields, then saved on top of the stored text.
  const plan = useMemo<FieldMerge[] | null>(
    () => (conflict?.theirs ? planMerge(conflict.base, fields, conflict.theirs) : null),
    [conflict, fields],
  );
  const finishMerge = (chosen: string[][]) => {
    const c = currentConflict();
    if (!c?.theirs) return;
    const mine = currentFields();
    const next = mergedFields(planMerge(c.base, mine, c.theirs), c.theirs, chosen);
    queue.rebase(c.theirs);
    setConflict(null);
    flushSync(() => {
      setFields(next);
      if (next.content !== mine.content) swapEditor(next.content);
    });
    void queue.save();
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
    plan,
    finishMerge,
    merged,
    gone,
    saveAsNew,
    dirty,
  };
}
