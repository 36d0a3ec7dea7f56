// The shortcuts Settings lists, in order. Key texts are shown through `keyLabel`; the two marked
// `translated` are interface texts and go through `t` first.
export interface Shortcut {
  keys: string;
  description: string;
  translated?: boolean;
}

export const shortcutList: Shortcut[] = [
  { keys: "Ctrl K", description: "Command palette" },
  { keys: "Ctrl ,", description: "Settings and themes" },
  { keys: "/", description: "Search" },
  { keys: "← → ↑ ↓  or  J K", description: "Move between items", translated: true },
  { keys: "Enter", description: "Open item" },
  { keys: "Space", description: "Quick look (← → to flip through)" },
  { keys: "Ctrl or Shift click", description: "Select items", translated: true },
  { keys: "Ctrl A", description: "Select everything shown" },
  { keys: "F", description: "Favorite / unfavorite" },
  { keys: "R", description: "Read later / mark as read" },
  { keys: "H", description: "Down the pebble hole (from the selected item)" },
  { keys: "Delete", description: "Move to Trash" },
  { keys: "Ctrl Z", description: "Undo last delete" },
  { keys: "V", description: "Grid / list view" },
  { keys: "Ctrl V", description: "Save a copied link, image or text" },
  { keys: "Ctrl S", description: "Save edits (in the side panel)" },
  { keys: "Esc", description: "Close panel / clear selection" },
  { keys: "Alt Shift L", description: "Quick note from any app" },
  { keys: "Alt Shift S", description: "Save page (browser extension)" },
];

/** The key cap's text of a shortcut in the active language. */
export function shortcutKeys(s: Shortcut, t: (text: string) => string, keyLabel: (keys: string) => string): string {
  return keyLabel(s.translated ? t(s.keys) : s.keys);
}
