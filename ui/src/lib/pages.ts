// Page order decides which side a page slides in from.
export type Page = "library" | "trash" | "spaces";

export function pageOrder(page: Page | "tags" | "settings", unreadFilter = false): number {
  switch (page) {
    case "library":
      return unreadFilter ? 1.5 : 0;
    case "spaces":
      return 1;
    case "tags":
      return 2;
    case "trash":
      return 3;
    case "settings":
      return 4;
  }
}

/** -1 or 1: the sign of the change of order (1 when equal). */
export function pageDirection(previous: number, next: number): number {
  return next < previous ? -1 : 1;
}
