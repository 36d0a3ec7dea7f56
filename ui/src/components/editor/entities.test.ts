import { afterEach, describe, expect, it } from "vitest";
import { renderNote } from "../../lib/markdown";
import { closeNotes, openNote, typeText } from "../../test/noteEditor";

afterEach(closeNotes);

/** The text the rendered note shows for `markdown`. */
function shown(markdown: string): string {
  const el = document.createElement("div");
  el.innerHTML = renderNote(markdown);
  return el.textContent ?? "";
}

// Named, decimal, hex, a legacy name the page reads without its ";" rule, unknown names, numbers out
// of range, an escaped "&", one already escaped, and references inside code spans (literal there).
const EVERY_CLASS = [
  "Named &copy; &mdash; &hellip; &apos; &nbsp;end &AElig; &ngE;",
  "decimal &#169; &#8212; &#0; &#1114112; &#12345678;",
  "hex &#xA9; &#X2014; &#xD800; &#x110000;",
  "unknown &foo; &notaname; &copy &#; &#x; & ;",
  "escaped \\&copy; doubled &amp;copy; &amp;#169;",
  "code `&copy; &#169;` and ``&amp;`` end",
].join("\n");

describe("character references", () => {
  it("read as the rendered note shows them, literal in code", () => {
    const { editor } = openNote(EVERY_CLASS + "\n");
    // The rendered note turns each line feed into a break; the editor shows a break as a node.
    expect(editor.state.doc.textBetween(0, editor.state.doc.content.size, "\n")).toBe(shown(EVERY_CLASS).trim());
    const code: string[] = [];
    editor.state.doc.descendants((n) => void (n.marks.some((m) => m.type.name === "code") && code.push(n.text!)));
    expect(code).toEqual(["&copy; &#169;", "&amp;"]);
  });

  it("stay as written when their paragraph is edited, and the note reads as typed", () => {
    const { editor, text } = openNote(EVERY_CLASS + "\n");
    editor.commands.setTextSelection(editor.state.doc.content.size - 1);
    typeText(editor, " xyz");
    expect(text()).toBe(EVERY_CLASS + " xyz\n");
    expect(shown(text())).toBe(shown(EVERY_CLASS + " xyz"));
  });

  it("typed around and deleted like the characters they show", () => {
    const { editor, text } = openNote("a &copy; b\n");
    // "a ©| b": type after the sign, then delete the sign itself.
    editor.commands.setTextSelection(4);
    typeText(editor, "!");
    expect(text()).toBe("a &copy;! b\n");
    editor.view.dispatch(editor.state.tr.delete(3, 4));
    expect(text()).toBe("a ! b\n");
  });

  it("in headings, table cells and list items too", () => {
    const { editor } = openNote("# &copy; A\n\n| &mdash; |\n|---|\n| x |\n\n- &hellip;\n");
    const texts: string[] = [];
    editor.state.doc.descendants((n) => void (n.isTextblock && texts.push(n.textContent)));
    expect(texts).toEqual(["© A", "—", "x", "…"]);
  });
});
