// Which page the window shows, and the order that decides which side a page slides in from.
export type Page = "library" | "trash" | "spaces";

/** Every page the window can show: Settings and Tags open over the page they were opened from. */
export type ShownPage = Page | "tags" | "settings";

/** Settings wins over Tags, Tags over the page underneath. */
export function shownPage(page: Page, tagsOpen: boolean, settingsOpen: boolean): ShownPage {
  return settingsOpen ? "settings" : tagsOpen ? "tags" : page;
}

export function pageOrder(page: ShownPage, unreadFilter = false): number {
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
