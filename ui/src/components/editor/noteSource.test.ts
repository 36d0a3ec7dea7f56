import { Editor } from "@tiptap/core";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { closeNotes, openNote } from "../../test/noteEditor";
import { noteExtensions } from "./extensions";
import { NoteSource, RAW_BLOCK } from "./noteSource";

// The shared note holding every kind of block, body only (its front matter ends at the second "---").
const fixture = readFileSync(join(__dirname, "../../../../tests/fixtures/item_files/every_block_kind.md"), "utf8");
const EVERY_BLOCK = fixture.slice(fixture.indexOf("\n---\n", 4) + 5);

afterEach(closeNotes);

/** The end of the last text in the top-level block whose text starts with `start`. */
function endOf(editor: Editor, start: string): number {
  let at = -1;
  editor.state.doc.forEach((block, offset) => {
    if (at >= 0 || !block.textContent.startsWith(start)) return;
    let node = block;
    at = offset + node.nodeSize - 1;
    while (!node.isTextblock && node.lastChild) {
      node = node.lastChild;
      at -= 1;
    }
  });
  expect(at, `a block starting "${start}"`).toBeGreaterThan(0);
  return at;
}

describe("a note opened and written back unedited", () => {
  it.each([
    ["every block kind", EVERY_BLOCK],
    ["headings 4 to 6", "#### Four\n\n##### Five\n\n###### Six\n"],
    ["an HTML comment and block", "<!-- keep me -->\n\n<details><summary>More</summary>\n\nhidden\n</details>\n"],
    ["inline HTML", "Press <kbd>Ctrl</kbd>+<kbd>C</kbd>.\n"],
    ["footnotes", "Text.[^1]\n\n[^1]: The note.\n"],
    ["math", "$$\\int_0^1 f$$\n\nand $e^{i\\pi}$ inline\n"],
    ["other bullets and indented code", "* star\n+ plus\n\n    code\n"],
    ["reference links", 'See [the site][ref].\n\n[ref]: https://example.com "Title"\n'],
    ["a four-backtick fence", "````\ncode\n````\n"],
    ["pictures in a paragraph, a list item and a table cell", "A ![p](assets/p.png) B\n\n- ![p](x.png)\n\n| a |\n|---|\n| ![p](x.png) |\n"],
    ["Windows line ends", "# Title\r\n\r\nOne\r\ntwo\r\n\r\n- a\r\n- b\r\n"],
    ["no final line end, extra blank lines", "\n\nfirst\n\n\n\nsecond"],
    ["trailing spaces and tabs", "line  \nnext\t\n\n   \n> quote \n"],
    ["an empty note", ""],
    ["white space only", "\n  \n"],
  ])("%s comes back byte for byte", (_, markdown) => {
    const { editor, text } = openNote(markdown);
    // A click into the note: the editor may add its trailing paragraph, nothing else.
    editor.commands.focus("end");
    editor.commands.setTextSelection(1);
    expect(text()).toBe(markdown);
  });

  it("shows headings 1 to 6 and keeps what it cannot show as raw source", () => {
    const { editor } = openNote(EVERY_BLOCK);
    const html = editor.getHTML();
    for (const level of [1, 2, 3, 4, 5, 6]) expect(html).toContain(`<h${level}>`);
    const raw: string[] = [];
    editor.state.doc.forEach((n) => n.type.name === RAW_BLOCK && raw.push(n.textContent.split("\n")[0]));
    expect(raw).toEqual([
      "<!-- a comment the reader never sees",
      '<div class="callout">',
      'Inline HTML: <kbd>Ctrl</kbd>+<kbd>C</kbd>, <span style="color:red">red</span> and a<br>break.',
      "A sentence with a footnote.[^1] And another one.[^note]",
      "[^1]: The first footnote.",
      "$$\\int_0^1 f(x)\\,dx = F(1) - F(0)$$",
      "Inline math: $e^{i\\pi} + 1 = 0$.",
    ]);
  });

  it("keeps money amounts as ordinary text", () => {
    const { editor } = openNote("It costs $5 and $6.\n");
    expect(editor.state.doc.firstChild?.type.name).toBe("paragraph");
  });
});

describe("an edit changes only its own block", () => {
  it("one word added at the end changes only the last paragraph", () => {
    const { editor, text } = openNote(EVERY_BLOCK);
    editor.chain().setTextSelection(endOf(editor, "Last paragraph")).insertContent(" Added").run();
    expect(text()).toBe(EVERY_BLOCK.replace("Last paragraph of the note.\n", "Last paragraph of the note. Added\n"));
  });

  it.each([
    [
      "a paragraph with marks",
      "A paragraph with",
      "A paragraph with *emphasis*, **strong** text, `code`, a [link](https://example.com/page) and ==a highlight==. More",
    ],
    ["a fourth-level heading", "Fourth level", "#### Fourth level More"],
    ["a raw HTML comment", "<!-- a comment", "<!-- a comment the reader never sees\n- [ ] a box inside a comment\n--> More"],
    ["a star list", "star bullet", "* star bullet\n* another star bullet More"],
  ])("typing in %s rewrites that block alone", (_, start, edited) => {
    const { editor, text } = openNote(EVERY_BLOCK);
    editor.chain().setTextSelection(endOf(editor, start)).insertContent(" More").run();
    const before = EVERY_BLOCK.split("\n\n");
    const after = text().split("\n\n");
    const changed = after.filter((b) => !before.includes(b));
    expect(changed).toEqual([edited]);
    expect(after.length).toBe(before.length);
  });

  it("a deleted block takes its spacing with it; a new one gets a blank line", () => {
    const { editor, text } = openNote("one\n\n* two\n\nthree\n");
    let second = 0;
    editor.state.doc.forEach((_, offset, i) => i === 1 && (second = offset));
    const list = editor.state.doc.child(1);
    editor
      .chain()
      .deleteRange({ from: second, to: second + list.nodeSize })
      .run();
    expect(text()).toBe("one\n\nthree\n");
    editor.chain().setTextSelection(endOf(editor, "three")).splitBlock().insertContent("four").run();
    expect(text()).toBe("one\n\nthree\n\nfour\n");
  });

  it("a block rebuilt without a change keeps its text", () => {
    const { editor, text } = openNote("* star\n* two\n\nLast\n");
    const list = editor.state.doc.child(0);
    editor.view.dispatch(editor.state.tr.setNodeMarkup(0, undefined, { ...list.attrs }));
    expect(editor.state.doc.child(0)).not.toBe(list);
    editor.chain().setTextSelection(endOf(editor, "Last")).insertContent(" word").run();
    expect(text()).toBe("* star\n* two\n\nLast word\n");
  });

  it("new text in a note with Windows line ends uses them too", () => {
    const { editor, text } = openNote("# Title\r\n\r\nOne\r\n");
    editor.chain().setTextSelection(endOf(editor, "One")).splitBlock().insertContent("Two").run();
    expect(text()).toBe("# Title\r\n\r\nOne\r\n\r\nTwo\r\n");
  });

  it("typing into an empty note gives its text", () => {
    const { editor, text } = openNote("");
    editor.chain().setTextSelection(1).insertContent("Hello").run();
    expect(text()).toBe("Hello");
  });
});

describe("one note shown by more than one editor", () => {
  // React may create the editor of one mounting, drop it and create another (TipTap destroys an
  // editor whose component did not mount in time); each editor has a schema of its own.
  it("keeps every untouched block whichever editor reports the change", () => {
    const note = "A first paragraph.\n\n* star bullet\n+ plus bullet\n";
    const extensions = noteExtensions("");
    const source = new NoteSource(note, extensions);
    const editors = [0, 1].map(() => new Editor({ extensions, content: source.content() }));
    try {
      const [dropped, shown] = editors;
      source.bindOnce(dropped.state.doc);
      source.bindOnce(shown.state.doc);
      // The trailing paragraph the editor appends after a list on its first transaction.
      shown.view.dispatch(shown.state.tr.insert(shown.state.doc.content.size, shown.schema.nodes.paragraph.create()));
      expect(source.markdown(shown.state.doc)).toBe(note);
      shown.view.dispatch(shown.state.tr.insertText(" word", "A first paragraph".length + 2));
      expect(source.markdown(shown.state.doc)).toBe(note.replace("paragraph.", "paragraph. word"));
    } finally {
      editors.forEach((e) => e.destroy());
    }
  });
});
