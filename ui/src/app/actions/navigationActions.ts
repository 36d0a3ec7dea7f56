// Going to a page or to a filtered view of the library.
import { emptyFilter } from "../../lib/filter";
import type { Page } from "../../lib/pages";
import type { Filter } from "../../lib/types";
import type { ActionBase } from "./shared";

export interface NavigationDeps extends Pick<ActionBase, "store"> {
  getPage: () => Page;
  setPage: (page: Page) => void;
  setTagsOpen: (open: boolean) => void;
  getTagsOpen: () => boolean;
  getSettingsOpen: () => boolean;
  closeSettings: () => void;
  setSpaceNameOpen: (open: boolean) => void;
  setOpenId: (id: string | null) => void;
  loadTrash: () => Promise<void>;
}

export function navigationActions(d: NavigationDeps) {
  const { store } = d;
  // Leaving Settings and the Tags page is part of going anywhere: both stand in for the page.
  const leaveCovers = () => {
    d.closeSettings();
    d.setTagsOpen(false);
  };
  const libraryInView = () => d.getPage() === "library" && !d.getSettingsOpen() && !d.getTagsOpen();
  const goToFilter = (part: Partial<Filter>, animate = libraryInView()) => {
    leaveCovers();
    d.setPage("library");
    store.updateFilter({ ...emptyFilter, ...part }, animate);
  };

  return {
    goToFilter,
    filterPart: (part: Partial<Filter>, animate = true) => store.updateFilter(part, animate),
    navigate: (where: "everything" | "later" | "spaces") => {
      // Whether the change animates depends on what it starts from.
      const animate = libraryInView();
      leaveCovers();
      if (where === "spaces") {
        d.setPage("spaces");
        d.setOpenId(null);
        d.setSpaceNameOpen(false);
        return;
      }
      goToFilter(where === "later" ? { status: "unread" } : {}, animate);
    },
    openTrash: () => {
      leaveCovers();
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
      d.closeSettings();
      d.setOpenId(null);
      d.setTagsOpen(true);
    },
  };
}
