// Typing into notes written in forms the note editor would write otherwise (soft line breaks, blocks
// without a blank line between them, Windows line ends, "_" and "__", escapes, "<", code spans,
// setext headings, reference links, character references and more; tests/fixtures/note_edits): for
// each, " xyz" typed as real key presses at the end of one block of the note changes its file in
// that line alone, byte for byte.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { asArg, chooseLibraryBefore, library, openLibrary, startSession, stepsThatGoOn, until } from "./harness.mjs";

const snippets = JSON.parse(readFileSync(new URL("../fixtures/note_edits/snippets.json", import.meta.url), "utf8"));
mkdirSync(join(library, "items"), { recursive: true });
// Each note's front matter as the program writes it, with the note's own line ends: a rewrite of
// anything but the typed line shows.
const notes = snippets.map(([name, before, where, after], i) => {
  const n = String(i).padStart(2, "0");
  const id = `20240302-0900${n}-edit-${n}`;
  const eol = before.includes("\r\n") ? "\r\n" : "\n";
  const front = ["---", "kind: note", `title: "Edit ${n}"`, `created: 2024-03-02T09:00:${n}Z`, "---", ""].join(eol);
  const file = join(library, "items", `${id}.md`);
  writeFileSync(file, front + before);
  // The item writer ends the file with a line end.
  const want = front + (after.endsWith("\n") ? after : after + eol);
  return { name, id, file, where, original: front + before, want };
});
chooseLibraryBefore();

let t;
const { step, finish } = stepsThatGoOn();
const panelOpen = () => t.run(`return !!document.querySelector('[role="dialog"][aria-modal="true"] .ProseMirror');`);
const panelGone = async () => !(await t.run(`return !!document.querySelector('[role="dialog"]');`));
const savesDone = () => t.run(`return (document.documentElement.dataset.saves ?? "0") === "0";`);
const typeKeys = (text) =>
  t.wd("POST", t.path("/actions"), {
    actions: [{ type: "key", id: "keyboard", actions: [...text].flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]) }],
  });

await finish(
  () => t,
  "note_edits_failure.png",
  async () => {
    t = await startSession();
    await openLibrary(t);
    await t.trackTransitions();
    await t.waitFor(`button[data-id="${notes[0].id}"]`, 30000);
    const gotIt = await t.waitForXPath(`//button[normalize-space()="Got it"]`, 2000).catch(() => null);
    if (gotIt) await t.click(gotIt);
    for (const note of notes) {
      await step(`${note.name}: only the typed line changes`, () => typeInto(note));
    }
    await t.screenshot("note_edits.png");
  },
);

async function typeInto(note) {
  try {
    await t.quiet();
    const card = await t.waitFor(`button[data-id="${note.id}"]`, 30000);
    await t.run(`arguments[0].scrollIntoView({ block: "center" });`, asArg(card));
    await t.click(card);
    await until("the note editor", panelOpen, 30000);
    await t.quiet();
    // The caret at the end of the block that holds the text, where a click after its last
    // character puts it.
    const placed = await t.run(
      `const view = document.querySelector('[role="dialog"] .ProseMirror');
       const block = [...view.querySelectorAll("p, h1, h2, h3, h4, h5, h6, pre")].find((el) => el.textContent.includes(arguments[0]));
       if (!block) return false;
       view.focus();
       const range = document.createRange();
       range.selectNodeContents(block);
       range.collapse(false);
       getSelection().removeAllRanges();
       getSelection().addRange(range);
       return document.activeElement === view;`,
      note.where,
    );
    assert.ok(placed, `a block holding "${note.where}" with the focus in it`);
    await typeKeys(" xyz");
    await until("the typing in the editor", () => t.run(`return document.querySelector('[role="dialog"] .ProseMirror').textContent.includes(" xyz");`));
    await t.keys("\uE00C");
    await until("the panel to close", panelGone, 30000);
    await until("the page's saves to end", savesDone, 30000);
    const got = await until("the edit in the file", () => {
      const text = readFileSync(note.file, "utf8");
      return text !== note.original && text;
    }, 30000);
    assert.equal(JSON.stringify(got), JSON.stringify(note.want));
  } catch (e) {
    await t.screenshot(`note_edits_${note.id}.png`).catch(() => {});
    // The next case starts from the library.
    if (!(await panelGone())) await t.keys("\uE00C");
    throw e;
  }
}
