import type { Editor } from "@tiptap/core";
import { TextSelection } from "@tiptap/pm/state";
import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import NoteEditor from "./NoteEditor";

const fixture = readFileSync(join(__dirname, "../../../../tests/fixtures/item_files/every_block_kind.md"), "utf8");
const EVERY_BLOCK = fixture.slice(fixture.indexOf("\n---\n", 4) + 5);

afterEach(cleanup);

function mount(initial: string) {
  const onChange = vi.fn();
  const { container } = render(<NoteEditor initial={initial} onChange={onChange} onError={() => {}} />);
  const dom = container.querySelector(".ProseMirror") as HTMLElement & { editor: Editor };
  return { onChange, dom, editor: dom.editor };
}

describe("NoteEditor", () => {
  it("reports nothing for a click into the note, and only the edited paragraph after typing", async () => {
    const { onChange, dom, editor } = mount(EVERY_BLOCK);
    await act(async () => {
      fireEvent.focus(dom);
      editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, 3)));
      await new Promise((r) => setTimeout(r, 10));
    });
    expect(onChange).not.toHaveBeenCalled();

    // Plain transactions: jsdom cannot measure text for scrolling the selection into view.
    const end = editor.state.doc.content.size - 1;
    act(() => editor.view.dispatch(editor.state.tr.insertText(" word", end)));
    expect(onChange).toHaveBeenLastCalledWith(EVERY_BLOCK.replace("of the note.\n", "of the note. word\n"));

    // Typed back to what it was: the text reported is the note as it was opened.
    act(() => editor.view.dispatch(editor.state.tr.delete(end, end + 5)));
    expect(onChange).toHaveBeenLastCalledWith(EVERY_BLOCK);
  });
});
