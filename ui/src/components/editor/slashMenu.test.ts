import type { Editor } from "@tiptap/core";
import { afterEach, describe, expect, it, vi } from "vitest";
import { api } from "../../lib/api";
import { setActiveLanguage } from "../../lib/i18n";
import de from "../../locales/de";
import { englishTexts } from "../../locales/en";
import { closeNotes, openNote as openNoteWith, typeText } from "../../test/noteEditor";
import { noteExtensions } from "./extensions";
import { matchSlashEntries, SLASH_ENTRIES, SlashMenu, slashKey, slashMenuPlacement, slashMenuState } from "./slashMenu";

afterEach(() => {
  closeNotes();
  setActiveLanguage("en");
  vi.restoreAllMocks();
});

/** A note editor with the "/" menu, the cursor at the end of its text. */
function openNote(markdown: string, onError = (_: string) => {}) {
  const note = openNoteWith(markdown, [...noteExtensions(""), SlashMenu.configure({ onError })]);
  note.editor.commands.focus("end");
  return note;
}

/** A key press through the editor's key handlers (the menu's, then the editor's own keymaps). */
function press(editor: Editor, key: string) {
  const { view } = editor;
  const event = new KeyboardEvent("keydown", { key, cancelable: true, bubbles: true });
  const handled = !!view.someProp("handleKeyDown", (f) => f(view, event));
  return { handled, event };
}

const ids = (query: string) => matchSlashEntries(query).map((e) => e.id);

describe("the / menu's entries", () => {
  it.each([
    ["", SLASH_ENTRIES.map((e) => e.id)],
    ["tab", ["table"]],
    ["TAB", ["table"]],
    ["h2", ["h2"]],
    ["head", ["h1", "h3"]],
    ["list", ["todo", "bullets", "numbers"]],
    ["do", ["todo"]],
    ["img", ["picture"]],
    // Only the start of a word counts: "2" is inside "h2", "ading" inside "heading".
    ["2", []],
    ["ading", []],
    ["zzz", []],
  ])("%j shows %j", (query, expected) => {
    expect(ids(query)).toEqual(expected);
  });

  it("finds an entry by its translated label and by the English words", () => {
    setActiveLanguage("de", de);
    expect(ids("zwischen")).toEqual(["h2"]);
    expect(ids("sub")).toEqual(["h2"]);
    expect(ids("tabelle")).toEqual(["table"]);
  });

  it("has every label and hint in the locale tables", () => {
    for (const e of SLASH_ENTRIES) expect(englishTexts).toEqual(expect.arrayContaining([e.label, e.hint]));
  });
});

describe("the / menu's keys", () => {
  it.each([
    ["ArrowDown", {}, 0, 3, { kind: "move", index: 1 }],
    ["ArrowDown", {}, 2, 3, { kind: "move", index: 0 }],
    ["ArrowUp", {}, 0, 3, { kind: "move", index: 2 }],
    ["Enter", {}, 1, 3, { kind: "pick", index: 1 }],
    ["Tab", {}, 2, 3, { kind: "pick", index: 2 }],
    ["Escape", {}, 0, 3, { kind: "close" }],
    // With nothing shown every key is the editor's, Enter included.
    ["Enter", {}, 0, 0, null],
    ["Escape", {}, 0, 0, null],
    ["Enter", { ctrl: true }, 0, 3, null],
    ["Tab", { shift: true }, 0, 3, null],
    ["a", {}, 0, 3, null],
  ])("%s %j at %i of %i does %j", (key, mods, index, count, expected) => {
    expect(slashKey(key, mods, index, count)).toEqual(expected);
  });
});

describe("the / menu's place", () => {
  const viewport = { width: 1000, height: 800 };
  it.each([
    ["under the caret", { left: 100, top: 100, bottom: 120 }, { left: 100, top: 128 }],
    ["kept off the right edge", { left: 900, top: 100, bottom: 120 }, { left: 728, top: 128 }],
    ["above the caret near the bottom", { left: 100, top: 600, bottom: 620 }, { left: 100, bottom: 208 }],
  ])("%s", (_, caret, expected) => {
    expect(slashMenuPlacement(caret, viewport)).toEqual(expected);
  });
});

describe("the / menu in the editor", () => {
  it.each([
    ["at the start of a line", "", true],
    ["after a space", "Plan ", true],
    ["inside a word", "and", false],
    ["right after a digit", "1", false],
  ])("opens %s", (_, before, opens) => {
    const { editor } = openNote(before);
    typeText(editor, "/");
    expect(!!slashMenuState(editor.state)).toBe(opens);
  });

  it("does not open in a code block", () => {
    const { editor } = openNote("```\nx \n```");
    editor.commands.setTextSelection(3);
    expect(editor.state.selection.$head.parent.type.name).toBe("codeBlock");
    typeText(editor, "/");
    expect(slashMenuState(editor.state)).toBeNull();
  });

  it("leaves '1 /2' alone: Enter starts a new line", () => {
    const { editor } = openNote("");
    typeText(editor, "1 /2");
    expect(slashMenuState(editor.state)?.query).toBe("2");
    const { handled } = press(editor, "Enter");
    // The editor's own Enter splits the line; nothing was picked or deleted.
    expect(handled).toBe(true);
    const blocks: [string, string][] = [];
    editor.state.doc.forEach((n) => blocks.push([n.type.name, n.textContent]));
    expect(blocks).toEqual([
      ["paragraph", "1 /2"],
      ["paragraph", ""],
    ]);
  });

  it.each([
    ["/h2", "heading", "## Title"],
    ["/tab", "table", "| --- | --- | --- |"],
    ["/todo", "taskList", "- [ ] Title"],
    ["/quote", "blockquote", "> Title"],
  ])("picks with Enter after %s: the query goes, the block changes", (query, type_, markdown) => {
    const { editor, text } = openNote("Intro\n\nTitle");
    editor.commands.focus("end");
    typeText(editor, ` ${query}`);
    press(editor, "Enter");
    expect(slashMenuState(editor.state)).toBeNull();
    const types: string[] = [];
    editor.state.doc.forEach((n) => types.push(n.type.name));
    expect(types).toContain(type_);
    expect(text()).not.toContain(query);
    expect(text().startsWith(`Intro\n\n`)).toBe(true);
    expect(text()).toContain(markdown);
  });

  it("moves with wrap-around and picks the active entry", () => {
    const { editor } = openNote("");
    typeText(editor, "/list");
    press(editor, "ArrowUp");
    expect(slashMenuState(editor.state)?.index).toBe(2);
    press(editor, "ArrowDown");
    expect(slashMenuState(editor.state)?.index).toBe(0);
    press(editor, "ArrowUp");
    typeText(editor, "");
    press(editor, "Tab");
    expect(editor.state.doc.firstChild?.type.name).toBe("orderedList");
  });

  it("starts again at the first entry when the query changes", () => {
    const { editor } = openNote("");
    typeText(editor, "/");
    press(editor, "ArrowDown");
    press(editor, "ArrowDown");
    expect(slashMenuState(editor.state)?.index).toBe(2);
    typeText(editor, "t");
    expect(slashMenuState(editor.state)).toMatchObject({ query: "t", index: 0 });
  });

  it("closes on Escape (which goes no further), a space, or the cursor moving away", () => {
    const { editor } = openNote("Some text");
    typeText(editor, " /ta");
    const { handled, event } = press(editor, "Escape");
    expect(handled).toBe(true);
    expect(event.defaultPrevented).toBe(true);
    expect(slashMenuState(editor.state)).toBeNull();
    // Typing on does not bring it back for the same "/".
    typeText(editor, "b");
    expect(slashMenuState(editor.state)).toBeNull();

    typeText(editor, " /x");
    expect(slashMenuState(editor.state)).not.toBeNull();
    typeText(editor, " ");
    expect(slashMenuState(editor.state)).toBeNull();

    typeText(editor, "/x");
    editor.commands.setTextSelection(2);
    expect(slashMenuState(editor.state)).toBeNull();
    expect(editor.getText()).toBe("Some text /tab /x /x");
  });

  it("a divider comes with an empty paragraph after it", () => {
    const { editor, text } = openNote("Above");
    typeText(editor, " /div");
    press(editor, "Enter");
    expect(editor.getJSON().content?.map((n) => n.type)).toEqual(["paragraph", "horizontalRule", "paragraph"]);
    expect(editor.state.selection.$head.parent.type.name).toBe("paragraph");
    expect(text()).toBe("Above \n\n---");
  });

  it("a divider on a new line above text opens no empty line of its own: the cursor goes to the text", () => {
    const { editor, text } = openNote("Intro\n\nOutro");
    editor.commands.setTextSelection(6);
    press(editor, "Enter");
    typeText(editor, "/div");
    press(editor, "Enter");
    typeText(editor, "So ");
    expect(editor.getJSON().content?.map((n) => n.type)).toEqual(["paragraph", "horizontalRule", "paragraph"]);
    expect(text()).toBe("Intro\n\n---\n\nSo Outro");
  });

  it("inserts the chosen picture, reports a failure, and does nothing when cancelled", async () => {
    const errors: string[] = [];
    const pick = vi.spyOn(api, "pickNoteImage");
    const { editor, text } = openNote("", (e) => errors.push(e));

    pick.mockResolvedValueOnce(null);
    typeText(editor, "/pic");
    press(editor, "Enter");
    await vi.waitFor(() => expect(pick).toHaveBeenCalledTimes(1));
    pick.mockRejectedValueOnce(new Error("That picture is over 100 MB"));
    typeText(editor, "/pic");
    press(editor, "Enter");
    await vi.waitFor(() => expect(errors).toEqual(["That picture is over 100 MB"]));
    expect(text()).toBe("");

    pick.mockResolvedValueOnce("assets/cat.png");
    typeText(editor, "/pic");
    press(editor, "Enter");
    await vi.waitFor(() => expect(text()).toBe("![](assets/cat.png)"));
  });

  it.each([
    // Left on the picture itself, the next key replaced the picture, a second picture took the first
    // one's place, and the Enter that seemed to move under it left a second empty line in the note.
    ["typing", "Intro", (e: Editor) => typeText(e, "More"), "Intro\n\n![](assets/cat.png)\n\nMore"],
    ["a second picture", "Intro", () => {}, "Intro\n\n![](assets/cat.png)\n\n![](assets/dog.png)"],
    ["typing, in the middle", "Intro\n\nOutro", (e: Editor) => typeText(e, "So "), "Intro\n\n![](assets/cat.png)\n\nSo Outro"],
  ])("leaves the cursor under a picture put on a new line: %s", async (_, note, then, expected) => {
    const pick = vi.spyOn(api, "pickNoteImage").mockResolvedValueOnce("assets/cat.png").mockResolvedValueOnce("assets/dog.png");
    const { editor, text } = openNote(note);
    editor.commands.setTextSelection(6);
    press(editor, "Enter");
    typeText(editor, "/pic");
    press(editor, "Enter");
    await vi.waitFor(() => expect(text()).toContain("![](assets/cat.png)"));
    if (then.length) then(editor);
    else {
      typeText(editor, "/pic");
      press(editor, "Enter");
      await vi.waitFor(() => expect(pick).toHaveBeenCalledTimes(2));
      await vi.waitFor(() => expect(text()).toContain("dog"));
    }
    expect(text()).toBe(expected);
  });
});
