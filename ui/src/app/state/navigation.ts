import { useState } from "react";
import { useStateRef } from "../../hooks/useStateRef";
import type { Page } from "../../lib/pages";
import { sectionOf, type SectionId } from "../../lib/settings";
import { takeSessionValue } from "../../lib/storage";

/** Which page shows, what opens over it, and the editors of spaces that actions open on a page. */
export function useNavigationState() {
  const [page, setPage, getPage] = useStateRef<Page>("library");
  const [tagsOpen, setTagsOpen, getTagsOpen] = useStateRef(false);
  // A language change reloads the page; Settings then opens again at the section it was on.
  const [settings, setSettings, getSettings] = useStateRef<SectionId | null>(() => {
    const reopen = takeSessionValue("reopen-settings");
    return reopen === null ? null : sectionOf(reopen);
  });
  /** The name field of "save this view as a Space" in the library header. */
  const [spaceNameOpen, setSpaceNameOpen] = useState(false);
  /** The space whose name is being edited on the Spaces page. */
  const [renamingSpace, setRenamingSpace] = useState<string | null>(null);
  return {
    page,
    setPage,
    getPage,
    tagsOpen,
    setTagsOpen,
    getTagsOpen,
    settings,
    setSettings,
    getSettings,
    spaceNameOpen,
    setSpaceNameOpen,
    renamingSpace,
    setRenamingSpace,
  };
}

export type Navigation = ReturnType<typeof useNavigationState>;
