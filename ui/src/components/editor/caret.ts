// The caret of a note editor carried over to the editor that replaces it (another program's text
// swapped in): the same block and the same place in it, as far as the new text has them.
import type { Editor } from "@tiptap/core";
import { TextSelection } from "@tiptap/pm/state";

export interface Caret {
  /** The child index at each depth down to the caret's text block. */
  path: number[];
  /** The caret's offset in that block. */
  offset: number;
}

/** The caret of an editor that has the focus; nothing when it has not. */
export function caretOf(editor: Editor | null): Caret | null {
  if (!editor || editor.isDestroyed || !editor.view.hasFocus()) return null;
  const $head = editor.state.selection.$head;
  const path: number[] = [];
  for (let d = 0; d < $head.depth; d++) path.push($head.index(d));
  return { path, offset: $head.parentOffset };
}

/** Focuses the editor with its caret at the same place, clamped to what the text has. */
export function placeCaret(editor: Editor, caret: Caret): void {
  let node = editor.state.doc;
  let pos = 0;
  for (const index of caret.path) {
    if (node.isTextblock || node.childCount === 0) break;
    const at = Math.min(index, node.childCount - 1);
    for (let i = 0; i < at; i++) pos += node.child(i).nodeSize;
    node = node.child(at);
    pos += 1;
  }
  const target = Math.min(pos + (node.isTextblock ? Math.min(caret.offset, node.content.size) : 0), editor.state.doc.content.size);
  const selection = TextSelection.near(editor.state.doc.resolve(target));
  editor.view.dispatch(editor.state.tr.setSelection(selection));
  editor.view.focus();
}
