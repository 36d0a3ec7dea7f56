// Rules of the toolbar over selected text in a note: when it shows, and what the link field applies.
import type { Editor } from "@tiptap/core";
import { NodeSelection, type EditorState } from "@tiptap/pm/state";
import { isInTable } from "@tiptap/pm/tables";
import { safeHref } from "../../lib/safeHref";

export interface ToolbarMode {
  /** The text buttons: there is selected text. */
  text: boolean;
  /** The table buttons: the selection is in a table. */
  table: boolean;
}

/**
 * Shown while the editor is editable and text is selected or the cursor is in a table; never while
 * a picture is selected.
 */
export function toolbarMode(state: EditorState, editable: boolean): ToolbarMode | null {
  if (!editable) return null;
  const { selection } = state;
  if (selection instanceof NodeSelection && selection.node.type.name === "image") return null;
  const text = !selection.empty;
  const table = isInTable(state);
  return text || table ? { text, table } : null;
}

const SCHEME = /^[a-zA-Z][a-zA-Z0-9+.-]*:/;

/**
 * What the link field's text asks for: removing the link (empty text), an address (a text with a
 * scheme as typed, anything else after "https://"), or nothing when the address is refused.
 */
export function linkTarget(text: string): { remove: true } | { href: string } | null {
  const typed = text.trim();
  if (!typed) return { remove: true };
  const href = SCHEME.test(typed) ? typed : `https://${typed}`;
  return safeHref(href, "link") === "#" ? null : { href };
}

/** Applies the link field's text to the whole link around the cursor (or the selected text). */
export function applyLink(editor: Editor, text: string): boolean {
  const target = linkTarget(text);
  if (!target) return false;
  const chain = editor.chain().focus().extendMarkRange("link");
  return "remove" in target ? chain.unsetLink().run() : chain.setLink({ href: target.href }).run();
}
