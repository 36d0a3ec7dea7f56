import type { Editor } from "@tiptap/core";
import { NodeSelection, TextSelection } from "@tiptap/pm/state";
import { afterEach, describe, expect, it } from "vitest";
import { closeNotes, openNote } from "../../test/noteEditor";
import { applyLink, linkTarget, toolbarMode } from "./formatToolbar";

afterEach(closeNotes);

/** Selects `word` (the first place it occurs), or puts the cursor `at` characters into it. */
function select(editor: Editor, word: string, at?: number) {
  let from = -1;
  editor.state.doc.descendants((node, pos) => {
    if (from < 0 && node.isText && node.text!.includes(word)) from = pos + node.text!.indexOf(word);
  });
  expect(from, word).toBeGreaterThanOrEqual(0);
  const sel =
    at === undefined ? TextSelection.create(editor.state.doc, from, from + word.length) : TextSelection.create(editor.state.doc, from + at);
  editor.view.dispatch(editor.state.tr.setSelection(sel));
}

describe("the link field's text", () => {
  it.each([
    ["", { remove: true }],
    ["   ", { remove: true }],
    ["example.com/page", { href: "https://example.com/page" }],
    ["  example.com ", { href: "https://example.com" }],
    ["http://example.com", { href: "http://example.com" }],
    ["mailto:me@example.com", { href: "mailto:me@example.com" }],
    ["javascript:alert(1)", null],
    ["JavaScript:alert(1)", null],
    ["data:text/html,<b>x</b>", null],
    ["file:///etc/passwd", null],
  ])("%j gives %j", (text, expected) => {
    expect(linkTarget(text)).toEqual(expected);
  });
});

describe("applying a link", () => {
  it("links the selected text, adding https:// to an address without a scheme", () => {
    const { editor, text } = openNote("See the site today.\n");
    select(editor, "the site");
    expect(applyLink(editor, "example.com")).toBe(true);
    expect(text()).toBe("See [the site](https://example.com) today.\n");
  });

  it("changes and removes the whole link around the cursor", () => {
    const { editor, text } = openNote("Read [the manual](https://old.example) first.\n");
    select(editor, "manual", 2);
    applyLink(editor, "https://new.example/docs");
    expect(text()).toBe("Read [the manual](https://new.example/docs) first.\n");
    select(editor, "the", 1);
    applyLink(editor, "");
    expect(text()).toBe("Read the manual first.\n");
  });

  it("refuses a script address and leaves the link as it was", () => {
    const note = "Read [the manual](https://old.example) first.\n";
    const { editor, text } = openNote(note);
    select(editor, "manual", 2);
    expect(applyLink(editor, "javascript:alert(1)")).toBe(false);
    expect(text()).toBe(note);
  });
});

describe("when the toolbar shows", () => {
  const table = "Text\n\n| a | b |\n| --- | --- |\n| 1 | 2 |\n\n![p](assets/p.png)\n";

  it.each([
    ["a cursor in text", (e: Editor) => select(e, "Text", 1), null],
    ["selected text", (e: Editor) => select(e, "Text"), { text: true, table: false }],
    ["a cursor in a table", (e: Editor) => select(e, "b", 0), { text: false, table: true }],
    ["text selected in a table", (e: Editor) => select(e, "b"), { text: true, table: true }],
    [
      "a selected picture",
      (e: Editor) => {
        let at = -1;
        e.state.doc.forEach((n, pos) => n.type.name === "image" && (at = pos));
        e.view.dispatch(e.state.tr.setSelection(NodeSelection.create(e.state.doc, at)));
      },
      null,
    ],
  ])("%s", (_, place, expected) => {
    const { editor } = openNote(table);
    place(editor);
    expect(toolbarMode(editor.state, true)).toEqual(expected);
  });

  it("never while the note cannot be edited", () => {
    const { editor } = openNote(table);
    select(editor, "Text");
    expect(toolbarMode(editor.state, false)).toBeNull();
  });
});
