// The caret of a note editor carried over to the editor that replaces it (a merged text swapped
// in): it follows the text it was in, through a diff of the two documents' blocks, and is dropped
// when that text is gone, never put into a block the user was not in.
import type { Editor } from "@tiptap/core";
import type { Node as PMNode } from "@tiptap/pm/model";
import { TextSelection } from "@tiptap/pm/state";
import { diffArrays, diffChars } from "diff";

export interface Caret {
  /** The text of each top-level block of the document the caret was in. */
  blocks: string[];
  /** The caret's block, and its place in that block's text. */
  block: number;
  offset: number;
}

const blockText = (node: PMNode, to = node.content.size) => node.textBetween(0, to, "\n", "\ufffc");
const blocksOf = (doc: PMNode) => {
  const out: string[] = [];
  doc.forEach((n) => out.push(blockText(n)));
  return out;
};

/** The caret of an editor that has the focus; nothing when it has not. */
export function caretOf(editor: Editor | null): Caret | null {
  if (!editor || editor.isDestroyed || !editor.view.hasFocus()) return null;
  const $head = editor.state.selection.$head;
  if ($head.depth === 0) return null;
  const block = $head.index(0);
  return { blocks: blocksOf(editor.state.doc), block, offset: blockText($head.node(1), $head.pos - $head.start(1)).length };
}

/** Where the place `k` of text `a` is in `b`: after the same characters, or where they were. */
function mapOffset(a: string, b: string, k: number): number {
  let at = 0;
  let mapped = 0;
  for (const change of diffChars(a, b)) {
    const len = change.count ?? change.value.length;
    if (change.added) {
      mapped += len;
      continue;
    }
    if (k <= at + len) return change.removed ? mapped : mapped + (k - at);
    at += len;
    if (!change.removed) mapped += len;
  }
  return mapped;
}

/**
 * Where the caret at `offset` of block `block` of `from` is in `to`: in the block that holds the
 * same text, at the same place in it (mapped through a diff of the characters where the block was
 * changed); null when that text is gone.
 */
export function mapCaret(from: string[], to: string[], block: number, offset: number): { block: number; offset: number } | null {
  let o = 0;
  let n = 0;
  const parts = diffArrays(from, to);
  for (let i = 0; i < parts.length; i++) {
    const part = parts[i];
    const count = part.count ?? part.value.length;
    if (part.added) {
      n += count;
      continue;
    }
    if (block >= o + count) {
      o += count;
      if (!part.removed) n += count;
      continue;
    }
    if (!part.removed) return { block: n + block - o, offset };
    // The caret's block was changed: it is in the blocks that replaced the run, if any, at the
    // place its text moved to.
    const added = parts[i + 1]?.added ? parts[i + 1].value : parts[i - 1]?.added ? parts[i - 1].value : null;
    if (!added) return null;
    const start = parts[i + 1]?.added ? n : n - added.length;
    const before = part.value.slice(0, block - o).reduce((sum, b) => sum + b.length + 1, 0) + offset;
    let mapped = mapOffset(part.value.join("\n"), added.join("\n"), before);
    for (let b = 0; b < added.length; b++) {
      if (mapped <= added[b].length) return { block: start + b, offset: mapped };
      mapped -= added[b].length + 1;
    }
    return null;
  }
  return null;
}

/** Focuses the editor with its caret where the text it was in now is; not at all when it is gone. */
export function placeCaret(editor: Editor, caret: Caret): void {
  const doc = editor.state.doc;
  const at = mapCaret(caret.blocks, blocksOf(doc), caret.block, caret.offset);
  if (!at || at.block >= doc.childCount) return;
  let pos = 0;
  for (let i = 0; i < at.block; i++) pos += doc.child(i).nodeSize;
  const node = doc.child(at.block);
  // The first place in the block whose text before it is `offset` long.
  let lo = 0;
  let hi = node.content.size;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (blockText(node, mid).length < at.offset) lo = mid + 1;
    else hi = mid;
  }
  const selection = TextSelection.near(doc.resolve(Math.min(pos + 1 + lo, doc.content.size)));
  editor.view.dispatch(editor.state.tr.setSelection(selection));
  editor.view.focus();
}
