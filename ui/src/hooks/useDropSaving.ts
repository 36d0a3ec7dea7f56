import { useEffect, useState } from "react";
import {
  acceptsDrag,
  asksNativeClipboard,
  isPasteKey,
  isTypingTarget,
  notPastedText,
  pastedFiles,
  planDrop,
  type PastedAnswer,
} from "../lib/drop";
import { t } from "../lib/i18n";
import { useLatest } from "./useLatest";
import type { ToastOptions } from "./useToasts";

export interface DropHandlers {
  show: (text: string, options?: ToastOptions) => void;
  fail: (error: unknown) => void;
  saveFiles: (files: File[]) => Promise<void>;
  saveLink: (url: string, picture: boolean) => Promise<void>;
  saveNote: (text: string) => Promise<boolean>;
  readClipboard: () => Promise<PastedAnswer>;
}

/** Saves what is dropped onto or pasted into the window; answers whether the drop overlay shows. */
export function useDropSaving(h: DropHandlers): boolean {
  const [shown, setShown] = useState(false);
  /** Saves what a drop or paste carries; settles once its saves have answered. */
  const save = useLatest(async (files: File[], uriList: string, plain: string): Promise<void> => {
    const plan = planDrop(files, uriList, plain);
    switch (plan.kind) {
      case "files":
        h.show(t(plan.text, { n: plan.n }), { icon: plan.icon });
        await h.saveFiles(plan.files);
        break;
      case "error":
        h.fail(plan.text);
        break;
      case "link":
        await h.saveLink(plan.url, plan.picture);
        break;
      case "note":
        await h.saveNote(plan.text);
        break;
    }
  });

  const readClipboard = useLatest(() => h.readClipboard());
  const fail = useLatest((error: unknown) => h.fail(error));
  // Already in the window's language: shown as it is, not looked up again as a native text.
  const notPasted = useLatest((text: string) => h.show(text, { icon: "circle-alert", tone: "error" }));
  // The clipboard's files saved, then one toast naming every entry not taken and why: it comes after
  // the saves have answered, so that their own toasts do not cover it. With no files, its links or
  // text are saved.
  const saveAnswer = useLatest(async (answer: PastedAnswer, uriList: string, plain: string) => {
    const pasted = pastedFiles(answer);
    if (pasted.files.length) await save(pasted.files, "", "");
    if (pasted.refused.length) notPasted(notPastedText(pasted.refused));
    else if (!pasted.files.length) await save([], uriList, plain);
  });
  useEffect(() => {
    let inside = false;
    let depth = 0;
    const accepted = (e: DragEvent) => !!e.dataTransfer && acceptsDrag([...e.dataTransfer.types], isTypingTarget(e.target), inside);
    const onStart = () => (inside = true);
    const onEnd = () => {
      inside = false;
      depth = 0;
      setShown(false);
    };
    const onEnter = (e: DragEvent) => {
      if (!accepted(e)) return;
      e.preventDefault();
      depth++;
      setShown(true);
    };
    const onOver = (e: DragEvent) => {
      if (accepted(e)) e.preventDefault();
    };
    const onLeave = () => {
      depth = Math.max(0, depth - 1);
      if (depth === 0) setShown(false);
    };
    const onDrop = (e: DragEvent) => {
      const ok = accepted(e);
      depth = 0;
      setShown(false);
      if (!ok || !e.dataTransfer) return;
      e.preventDefault();
      void save([...e.dataTransfer.files], e.dataTransfer.getData("text/uri-list"), e.dataTransfer.getData("text/plain"));
    };
    const onPaste = (e: ClipboardEvent) => {
      if (isTypingTarget(e.target)) return;
      const data = e.clipboardData;
      const files = data ? [...data.files] : [];
      const uriList = data?.getData("text/uri-list") ?? "";
      const plain = data?.getData("text/plain") ?? "";
      e.preventDefault();
      if (!asksNativeClipboard(files.length, uriList, plain)) return void save(files, uriList, plain);
      void readClipboard()
        .then((answer) => saveAnswer(answer, uriList, plain))
        .catch(fail);
    };
    // A paste outside a text field reads the clipboard on the native side, within its bounds: the
    // web view would first read all of it for the page's paste event, a picture of any size too.
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.defaultPrevented || !isPasteKey(e) || isTypingTarget(e.target)) return;
      e.preventDefault();
      void readClipboard()
        .then((answer) => saveAnswer(answer, answer.uri_list ?? "", answer.text ?? ""))
        .catch(fail);
    };
    const onContext = (e: MouseEvent) => {
      if (isTypingTarget(e.target) || (window.getSelection()?.toString() ?? "")) return;
      e.preventDefault();
    };
    window.addEventListener("dragstart", onStart);
    window.addEventListener("dragend", onEnd);
    window.addEventListener("dragenter", onEnter);
    window.addEventListener("dragover", onOver);
    window.addEventListener("dragleave", onLeave);
    window.addEventListener("drop", onDrop);
    window.addEventListener("paste", onPaste);
    window.addEventListener("keydown", onKeyDown);
    window.addEventListener("contextmenu", onContext);
    return () => {
      window.removeEventListener("dragstart", onStart);
      window.removeEventListener("dragend", onEnd);
      window.removeEventListener("dragenter", onEnter);
      window.removeEventListener("dragover", onOver);
      window.removeEventListener("dragleave", onLeave);
      window.removeEventListener("drop", onDrop);
      window.removeEventListener("paste", onPaste);
      window.removeEventListener("keydown", onKeyDown);
      window.removeEventListener("contextmenu", onContext);
    };
  }, [save, saveAnswer, readClipboard, fail]);
  return shown;
}
