import type { Editor } from "@tiptap/core";
import { TextSelection } from "@tiptap/pm/state";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { api } from "../../lib/api";
import { typeText } from "../../test/noteEditor";
import NoteEditor from "./NoteEditor";

const fixture = readFileSync(join(__dirname, "../../../../tests/fixtures/item_files/every_block_kind.md"), "utf8");
const EVERY_BLOCK = fixture.slice(fixture.indexOf("\n---\n", 4) + 5);

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

// jsdom lays nothing out; the menus measure the caret through text ranges before they show.
beforeAll(() => {
  Range.prototype.getClientRects = () => [new DOMRect(100, 100, 0, 20)] as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect = () => new DOMRect(100, 100, 0, 20);
  window.scrollBy = () => {};
});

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

  it("puts pasted pictures one under the other, in order, with the cursor under the last", async () => {
    vi.spyOn(api, "storeNoteImage").mockResolvedValueOnce("assets/a.png").mockResolvedValueOnce("assets/b.png");
    const { onChange, dom, editor } = mount("Intro");
    act(() => {
      dom.focus();
      editor.commands.focus("end");
    });
    const picture = { type: "image/png", arrayBuffer: async () => new ArrayBuffer(1) };
    await act(async () => {
      fireEvent.paste(dom, { clipboardData: { files: [picture, picture], getData: () => "", types: ["Files"] } });
      await vi.waitFor(() => expect(onChange).toHaveBeenLastCalledWith(expect.stringContaining("b.png")));
    });
    typeInto(editor, "More");
    expect(onChange).toHaveBeenLastCalledWith("Intro\n\n![](assets/a.png)\n\n![](assets/b.png)\n\nMore");
  });
});

/** Mounts a note with the focus in it and `word` selected (or the cursor `at` characters into it). */
function focusOn(initial: string, word: string, at?: number) {
  const m = mount(initial);
  let from = -1;
  m.editor.state.doc.descendants((node, pos) => {
    if (from < 0 && node.isText && node.text!.includes(word)) from = pos + node.text!.indexOf(word);
  });
  act(() => {
    m.dom.focus();
    const sel = at === undefined ? { from, to: from + word.length } : from + at;
    m.editor.commands.setTextSelection(sel);
  });
  return m;
}

const typeInto = (editor: Editor, text: string) => act(() => typeText(editor, text));

const button = (name: string) => screen.getByRole("button", { name });
/** The toolbar shows once it has been placed (floating-ui answers asynchronously). */
const toolbarShown = () => screen.findByRole("toolbar");

describe("the toolbar over selected text", () => {
  it("shows only with a selection and marks what it applies", async () => {
    const { editor, onChange } = focusOn("Hello world\n", "Hello", 1);
    expect(screen.queryByRole("toolbar", { hidden: true })).toBeNull();
    act(() => editor.commands.setTextSelection({ from: 1, to: 6 }));
    await toolbarShown();
    expect(button("Bold (Ctrl+B)").getAttribute("aria-pressed")).toBe("false");
    // A press keeps the focus (and so the selection) in the editor.
    expect(fireEvent.mouseDown(button("Bold (Ctrl+B)"))).toBe(false);
    fireEvent.click(button("Bold (Ctrl+B)"));
    expect(onChange).toHaveBeenLastCalledWith("**Hello** world\n");
    expect(button("Bold (Ctrl+B)").getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(button("Subheading"));
    expect(onChange).toHaveBeenLastCalledWith("## **Hello** world\n");
  });

  it("the link field applies on Enter and closes on Escape without the panel seeing it", async () => {
    const { onChange } = focusOn("Read the manual.\n", "the manual");
    await toolbarShown();
    fireEvent.click(button("Link"));
    const field = screen.getByRole("textbox", { name: "Link address" }) as HTMLInputElement;
    expect(document.activeElement).toBe(field);
    expect(field.placeholder).toBe("Paste a link, Enter to apply");
    fireEvent.change(field, { target: { value: "example.com/docs" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(onChange).toHaveBeenLastCalledWith("Read [the manual](https://example.com/docs).\n");
    expect(screen.queryByRole("textbox", { name: "Link address" })).toBeNull();

    const panel = vi.fn();
    window.addEventListener("keydown", panel);
    try {
      fireEvent.click(button("Link"));
      const again = screen.getByRole("textbox", { name: "Link address" }) as HTMLInputElement;
      expect(again.value).toBe("https://example.com/docs");
      fireEvent.change(again, { target: { value: "" } });
      fireEvent.keyDown(again, { key: "Escape" });
    } finally {
      window.removeEventListener("keydown", panel);
    }
    expect(panel).not.toHaveBeenCalled();
    expect(screen.queryByRole("textbox", { name: "Link address" })).toBeNull();
    expect(onChange).toHaveBeenCalledTimes(1);
  });

  it("in a table it adds and removes rows and columns", async () => {
    const { onChange } = focusOn("| a | b |\n| --- | --- |\n| 1 | 2 |\n", "1", 0);
    await toolbarShown();
    expect(screen.queryByRole("button", { name: "Bold (Ctrl+B)" })).toBeNull();
    fireEvent.click(button("Add a row below"));
    const rows = (md: string) => md.trim().split("\n").length;
    expect(rows(onChange.mock.lastCall![0])).toBe(4);
    fireEvent.click(button("Remove row"));
    expect(rows(onChange.mock.lastCall![0])).toBe(3);
    fireEvent.click(button("Delete the table"));
    expect(onChange.mock.lastCall![0]).not.toContain("|");
  });
});

describe("the / menu", () => {
  it("lists the entries, follows the pointer and picks on a click", () => {
    const { editor, onChange } = focusOn("Intro\n\nTitle\n", "Title", 5);
    typeInto(editor, " /");
    const menu = screen.getByRole("listbox", { name: "Add a block" });
    const options = screen.getAllByRole("option");
    expect(options).toHaveLength(12);
    expect(options[0].getAttribute("aria-selected")).toBe("true");
    fireEvent.mouseEnter(options[2]);
    expect(screen.getAllByRole("option")[2].getAttribute("aria-selected")).toBe("true");
    expect(fireEvent.mouseDown(menu)).toBe(false);
    fireEvent.click(screen.getAllByRole("option")[2]);
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(onChange).toHaveBeenLastCalledWith("Intro\n\n## Title \n");
  });

  it("takes Escape for itself: the panel around the editor does not see it", () => {
    const { editor, dom } = focusOn("Intro\n", "Intro", 5);
    typeInto(editor, " /");
    const panel = vi.fn();
    window.addEventListener("keydown", panel);
    try {
      fireEvent.keyDown(dom, { key: "Escape" });
      expect(screen.queryByRole("listbox")).toBeNull();
      expect(panel).not.toHaveBeenCalled();
      // With the menu closed, Escape is the panel's again.
      fireEvent.keyDown(dom, { key: "Escape" });
      expect(panel).toHaveBeenCalledTimes(1);
    } finally {
      window.removeEventListener("keydown", panel);
    }
  });

  it("says so when nothing matches", () => {
    const { editor } = focusOn("Intro\n", "Intro", 5);
    typeInto(editor, " /zzz");
    expect(screen.queryAllByRole("option")).toHaveLength(0);
    expect(screen.getByRole("listbox").textContent).toBe("Nothing by that name");
  });
});
