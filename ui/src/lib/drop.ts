// What a drop or a paste saves, decided from its data alone.
import { t, tMessage } from "./i18n";

export interface DroppedFile {
  name: string;
  type: string;
}

export type DropPlan<F extends DroppedFile> =
  | { kind: "files"; files: F[]; text: string; n: number; icon: "file-text" | "image" }
  | { kind: "error"; text: string }
  | { kind: "link"; url: string; picture: boolean }
  | { kind: "note"; text: string }
  | { kind: "none" };

export const UNSUPPORTED_FILES = "Images and PDFs can be dropped; other files aren't supported yet";

const isPdf = (f: DroppedFile) => f.type === "application/pdf" || /\.pdf$/i.test(f.name);
const isKept = (f: DroppedFile) => f.type.startsWith("image/") || isPdf(f);

/** A drag from outside whose data can be saved, not aimed at a typing target. */
export function acceptsDrag(types: readonly string[], typingTarget: boolean, draggingInside: boolean): boolean {
  if (draggingInside || typingTarget) return false;
  return types.includes("Files") || types.includes("text/uri-list") || types.includes("text/plain");
}

export function isTypingTarget(el: EventTarget | null): boolean {
  if (!(el instanceof HTMLElement)) return false;
  if (el.isContentEditable) return true;
  return el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement;
}

/** The first non-empty, non-comment line of a URI list, else a plain text that is one web address. */
export function linkOf(uriList: string, plain: string): string {
  const fromList = uriList
    .split(/\r?\n/)
    .map((l) => l.trim())
    .find((l) => l && !l.startsWith("#"));
  if (fromList) return fromList;
  const text = plain.trim();
  return /^https?:\/\/\S+$/i.test(text) ? text : "";
}

export function isPictureLink(url: string): boolean {
  const path = url.split(/[?#]/)[0];
  return /\.(png|jpe?g|gif|webp|avif|svg)$/i.test(path);
}

export function planDrop<F extends DroppedFile>(files: F[], uriList: string, plain: string): DropPlan<F> {
  if (files.length > 0) {
    const kept = files.filter(isKept);
    if (kept.length === 0) return { kind: "error", text: UNSUPPORTED_FILES };
    const pdfs = kept.filter(isPdf).length;
    const allPdf = pdfs === kept.length;
    return {
      kind: "files",
      files: kept,
      text: allPdf ? "Saving {n} PDFs…" : "Saving {n} files…",
      n: kept.length,
      icon: pdfs > 0 ? "file-text" : "image",
    };
  }
  const link = linkOf(uriList, plain);
  if (link) {
    // A picture dragged out of this window onto itself.
    if (/^asset:/i.test(link) || /^https?:\/\/asset\.localhost\//i.test(link)) return { kind: "none" };
    return { kind: "link", url: link, picture: isPictureLink(link) };
  }
  const text = plain.trim();
  return text ? { kind: "note", text } : { kind: "none" };
}

/**
 * Whether a paste must ask the desktop's clipboard: WebKitGTK hands the page no files for a copied
 * picture or a file manager's copy, only (at most) the files' addresses or paths as text.
 */
export function asksNativeClipboard(fileCount: number, uriList: string, plain: string): boolean {
  if (fileCount > 0) return false;
  return [...uriList.split(/\r?\n/), ...plain.split(/\r?\n/)]
    .map((l) => l.trim())
    .filter((l) => l && !l.startsWith("#"))
    .every((l) => /^file:/i.test(l) || l.startsWith("/"));
}

/** One entry of the native clipboard's answer: a kept file carries its bytes, a failed one why. */
export interface PastedEntry {
  name: string;
  type: string;
  data?: string;
  error?: string;
}

/** With no files, the clipboard's links (a list naming no local file) and text, when it holds them. */
export interface PastedAnswer {
  files: PastedEntry[];
  uri_list?: string;
  text?: string;
}

/** Ctrl+V or Shift+Insert, the keys that paste. */
export function isPasteKey(e: Pick<KeyboardEvent, "key" | "ctrlKey" | "altKey" | "metaKey" | "shiftKey">): boolean {
  if (e.altKey || e.metaKey) return false;
  if (e.ctrlKey) return !e.shiftKey && (e.key === "v" || e.key === "V");
  return e.shiftKey && e.key === "Insert";
}

/** An entry of a paste that was not taken: its name ("" for the clipboard's picture or list), type and why. */
export interface Refusal {
  name: string;
  type: string;
  error: string;
}

/** The clipboard's files as the page's own files (saved as a drop's are), and what was not taken. */
export function pastedFiles(answer: PastedAnswer): { files: File[]; refused: Refusal[] } {
  const files: File[] = [];
  const refused: Refusal[] = [];
  for (const e of answer.files ?? []) {
    if (e.error) refused.push({ name: e.name, type: e.type, error: e.error });
    else files.push(new File([e.data ? base64Bytes(e.data) : new Uint8Array()], e.name, { type: e.type }));
  }
  return { files, refused };
}

/** One toast's text naming what a paste did not take, by reason, with a few names for each. */
export function notPastedText(refused: Refusal[]): string {
  const byReason = new Map<string, string[]>();
  for (const r of refused) {
    // The clipboard's own picture has no name; a list too long to take is the reason alone.
    const name = r.name || (r.type.startsWith("image/") ? t("The copied picture") : "");
    byReason.set(r.error, [...(byReason.get(r.error) ?? []), ...(name ? [name] : [])]);
  }
  const parts = [...byReason].map(([error, names]) => {
    const shown = names.slice(0, 3).join(", ");
    const who = names.length > 3 ? t("{names} and {n} more", { names: shown, n: names.length - 3 }) : shown;
    return who ? `${who}: ${tMessage(error)}` : tMessage(error);
  });
  return [t("Not pasted"), ...parts].join(" · ");
}

function base64Bytes(text: string): Uint8Array<ArrayBuffer> {
  const bin = atob(text);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}
