// Going to a page or to a filtered view of the library.
import { emptyFilter } from "../../lib/filter";
import type { Page } from "../../lib/pages";
import type { Filter } from "../../lib/types";
import type { ActionBase } from "./shared";

export interface NavigationDeps extends Pick<ActionBase, "store"> {
  getPage: () => Page;
  setPage: (page: Page) => void;
  setTagsOpen: (open: boolean) => void;
  setSpaceNameOpen: (open: boolean) => void;
  setOpenId: (id: string | null) => void;
  loadTrash: () => Promise<void>;
}

export function navigationActions(d: NavigationDeps) {
  const { store } = d;
  const goToFilter = (part: Partial<Filter>, animate = d.getPage() === "library") => {
    d.setPage("library");
    d.setTagsOpen(false);
    store.updateFilter({ ...emptyFilter, ...part }, animate);
  };

  return {
    goToFilter,
    filterPart: (part: Partial<Filter>, animate = true) => store.updateFilter(part, animate),
    navigate: (where: "everything" | "later" | "spaces") => {
      d.setTagsOpen(false);
      if (where === "spaces") {
        d.setPage("spaces");
        d.setOpenId(null);
        d.setSpaceNameOpen(false);
        return;
      }
      // Whether the change animates depends on the page it starts from.
      const animate = d.getPage() === "library";
      d.setPage("library");
      goToFilter(where === "later" ? { status: "unread" } : {}, animate);
    },
    openTrash: () => {
      d.setTagsOpen(false);
      d.setPage("trash");
      d.setOpenId(null);
      void d.loadTrash();
    },
    focusSearch: () => {
      d.setTagsOpen(false);
      d.setPage("library");
      setTimeout(() => document.querySelector<HTMLInputElement>("input[data-search-box]")?.focus(), 0);
    },
    openTags: () => {
      d.setOpenId(null);
      d.setTagsOpen(true);
    },
  };
}
