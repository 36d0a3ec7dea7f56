import type { Editor } from "@tiptap/core";
import type { Node as PMNode } from "@tiptap/pm/model";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { closeNotes, openNote, typeText } from "../../test/noteEditor";

afterEach(closeNotes);

// One snippet per form the editor writes differently from the file, each typed into at the end of
// one text block: [case, the note, a text in that block, the note after typing " xyz" there].
const SNIPPETS = JSON.parse(readFileSync(join(__dirname, "../../../../tests/fixtures/note_edits/snippets.json"), "utf8")) as [
  string,
  string,
  string,
  string,
][];

/** The end of the first text block holding `text`. */
function endOfBlock(editor: Editor, text: string): number {
  let at = -1;
  editor.state.doc.descendants((node: PMNode, pos: number) => {
    if (at >= 0) return false;
    if (node.isTextblock && node.textContent.includes(text)) at = pos + node.nodeSize - 1;
    return at < 0;
  });
  expect(at, `a text block holding "${text}"`).toBeGreaterThan(0);
  return at;
}

describe("typing at the end of a block changes the note only there", () => {
  it.each(SNIPPETS)("%s", (_, before, where, after) => {
    const { editor, text } = openNote(before);
    editor.commands.setTextSelection(endOfBlock(editor, where));
    typeText(editor, " xyz");
    expect(text()).toBe(after);
  });
});

describe("what the user types is written in the editor's own forms", () => {
  it("a break typed into a paragraph of soft breaks is two spaces and a line feed; the others stay", () => {
    const { editor, text } = openNote("One\ntwo\nthree.\n");
    editor.chain().setTextSelection(endOfBlock(editor, "two")).setHardBreak().run();
    typeText(editor, "new");
    expect(text()).toBe("One\ntwo\nthree.  \nnew\n");
  });

  it("emphasis added to a word of a paragraph with other forms", () => {
    const { editor, text } = openNote("Some _old_ and __strong__ words &copy; here.\n");
    const start = endOfBlock(editor, "words") - " here.".length - "words © ".length + 1;
    editor
      .chain()
      .setTextSelection({ from: start, to: start + 5 })
      .toggleBold()
      .run();
    expect(text()).toBe("Some _old_ and __strong__ **words** &copy; here.\n");
  });

  it("a paragraph split in two keeps the line before it and the list after it", () => {
    const { editor, text } = openNote("# Title\nFirst half. Second half.\n- item\n");
    const at = endOfBlock(editor, "First half.") - " Second half.".length;
    editor.chain().setTextSelection(at).splitBlock().run();
    const written = text();
    expect(written.startsWith("# Title\nFirst half.")).toBe(true);
    expect(written.endsWith("Second half.\n- item\n")).toBe(true);
  });

  it("an edit that the note's own form would read otherwise is written in the editor's form", () => {
    // A new item typed after "*" items: a "-" item there would start a list of its own.
    const { editor, text } = openNote("* one\n* two\n");
    editor.chain().setTextSelection(endOfBlock(editor, "two")).splitListItem("listItem").run();
    typeText(editor, "three");
    const { editor: again } = openNote(text());
    expect(again.getJSON().content?.map((n) => n.type)).toEqual(["bulletList"]);
    expect(again.state.doc.textContent).toBe("onetwothree");
  });
});
