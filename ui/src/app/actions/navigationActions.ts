// Going to a page or to a filtered view of the library.
import { emptyFilter } from "../../lib/filter";
import type { Page } from "../../lib/pages";
import type { Filter, Space } from "../../lib/types";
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
  /** Shows the library with exactly part as its filter; opened names the saved search it opens. */
  const goToFilter = (part: Partial<Filter>, animate = libraryInView(), opened = "") => {
    leaveCovers();
    d.setPage("library");
    store.updateFilter({ ...emptyFilter, ...part }, animate, opened);
  };

  return {
    goToFilter,
    /** Opens a collection or a saved search: a saved search stays the one on screen while the user types in it. */
    openSpace: (space: Space) => goToFilter(space.filter, libraryInView(), space.manual ? "" : space.id),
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
