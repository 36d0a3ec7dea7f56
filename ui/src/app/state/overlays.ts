import { useState } from "react";
import type { MenuRequest } from "../../components/controls/ActionMenu";
import type { Item } from "../../lib/types";
import type { WhatsNewNote } from "../../lib/versions";

/** What opens over the pages: menus, dialogs, quick look, the trail and the reader. */
export function useOverlaysState() {
  const [menu, setMenu] = useState<MenuRequest | null>(null);
  const [rulesOpen, setRulesOpen] = useState(false);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [lookId, setLookId] = useState<string | null>(null);
  const [trailFrom, setTrailFrom] = useState<Item | null>(null);
  const [reading, setReading] = useState<Item | null>(null);
  const [whatsNew, setWhatsNew] = useState<WhatsNewNote[]>([]);
  return {
    menu,
    setMenu,
    rulesOpen,
    setRulesOpen,
    paletteOpen,
    setPaletteOpen,
    lookId,
    setLookId,
    trailFrom,
    setTrailFrom,
    reading,
    setReading,
    whatsNew,
    setWhatsNew,
  };
}

export type Overlays = ReturnType<typeof useOverlaysState>;
