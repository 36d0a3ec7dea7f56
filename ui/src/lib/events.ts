// What the shell does with the native events, as plain decisions the App then carries out.
import { kindOf } from "./filter";
import type { AiStatus, Item, ItemsChangedEvent } from "./types";

export interface ToastPlan {
  text: string;
  values?: Record<string, string | number>;
  icon: string;
  picture?: string;
}

/** The title a toast shows for an item: its title, else the start of its content, else its kind. */
export function toastTitle(item: Pick<Item, "title" | "content" | "kind">, translate: (s: string) => string): string {
  const title = item.title?.trim();
  if (title) return title;
  const content = [...(item.content ?? "").trim()].slice(0, 60).join("");
  if (content) return content;
  return translate(kindOf(item.kind).one);
}

export function itemsChangedToast(
  e: ItemsChangedEvent,
  picture: (item: Item) => string,
  translate: (s: string) => string,
): ToastPlan | null {
  if (e.saved) {
    const title = toastTitle(e.saved, translate);
    return {
      text: e.duplicate ? "Already saved, updated · {title}" : "Saved · {title}",
      values: { title },
      icon: e.duplicate ? "copy-check" : "circle-check",
      picture: picture(e.saved) || undefined,
    };
  }
  if (e.synced > 0 && !e.quiet) return { text: "{n} items updated from disk", values: { n: e.synced }, icon: "refresh-cw" };
  return null;
}

export type AiTransition = { kind: "error"; error: string } | { kind: "ready"; done: number } | null;

/** An AI or engine status change that deserves a toast. */
export function statusTransition(prev: AiStatus | null, next: AiStatus, announceReady: boolean): AiTransition {
  const before = prev?.state;
  if (next.state === "error" && before !== "error") return { kind: "error", error: next.error };
  if (announceReady && next.state === "ready" && (before === "downloading" || before === "indexing"))
    return { kind: "ready", done: next.done };
  return null;
}
