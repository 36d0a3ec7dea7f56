import type { MouseEvent } from "react";
import type { CardProps } from "./types";

/** A click opens, or selects while a selection exists or a modifier is held. */
export function cardClick(e: MouseEvent, p: CardProps): void {
  const target = e.target as HTMLElement;
  const task = target.closest?.("span.task") as HTMLElement | null;
  if (task && p.item.kind === "note" && !p.selecting && !p.trash) {
    e.stopPropagation();
    e.preventDefault();
    // Drawn as the user saw it: the card's own ticks still on their way included.
    const seen = task.getAttribute("aria-checked") === "true";
    task.setAttribute("aria-checked", seen ? "false" : "true");
    // A refused tick is told by App's toast and undone here; the reload it asks for shows the stored state.
    void p.onTask(p.item, Number(task.dataset.task), seen).then((landed) => {
      if (!landed) task.setAttribute("aria-checked", seen ? "true" : "false");
    });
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
