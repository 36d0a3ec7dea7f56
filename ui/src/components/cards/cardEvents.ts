import type { MouseEvent } from "react";
import { api } from "../../lib/api";
import type { CardProps } from "./types";

/** A click opens, or selects while a selection exists or a modifier is held. */
export function cardClick(e: MouseEvent, p: CardProps): void {
  const target = e.target as HTMLElement;
  const task = target.closest?.("span.task") as HTMLElement | null;
  if (task && p.item.kind === "note" && !p.selecting && !p.trash) {
    e.stopPropagation();
    e.preventDefault();
    const checked = task.getAttribute("aria-checked") === "true";
    task.setAttribute("aria-checked", checked ? "false" : "true");
    // The next reload shows the stored state, so a failure needs no message here (a box counted in
    // text that changed since is refused, and the change announced).
    void api.toggleTask(p.item.id, Number(task.dataset.task), p.item.content).catch(() => {});
    return;
  }
  if (!p.trash && (p.selecting || e.ctrlKey || e.metaKey || e.shiftKey)) p.onSelect(p.item, e.shiftKey);
  else p.onOpen(p.item);
}

export function cardKeyMenu(e: React.KeyboardEvent, p: CardProps): void {
  if (e.key === "ContextMenu" || (e.shiftKey && e.key === "F10")) {
    e.preventDefault();
    p.onMenu(e, p.item);
  }
}
