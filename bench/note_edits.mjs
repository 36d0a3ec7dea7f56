// How many real notes a first edit changes only where the user typed: every Markdown file of a
// folder (BENCH_CORPUS) becomes a note (the program's own front matter, in the file's line ends,
// over the file's text); in the real window each is opened, " xyz" is typed as real key presses at
// the end of its last top-level paragraph, and the panel is closed. A file counts as "typed line
// only" when it differs from before in exactly one line, that line holding the typing. Prints one
// JSON line: the counts, and per file that changed elsewhere the number of lines that differ.
// Run through bench/note_edits.sh (own X server, session bus and network namespace).
import { readdirSync, readFileSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { asArg, chooseLibraryBefore, library, openLibrary, startSession, until } from "../tests/e2e/harness.mjs";

const corpus = process.env.BENCH_CORPUS;
if (!corpus) throw new Error("BENCH_CORPUS: a folder of Markdown files");
const names = readdirSync(corpus).filter((n) => n.endsWith(".md")).sort();
mkdirSync(join(library, "items"), { recursive: true });
const notes = names.map((name, i) => {
  const text = readFileSync(join(corpus, name), "utf8");
  const eol = (text.match(/\r\n/g)?.length ?? 0) * 2 > (text.match(/\n/g)?.length ?? 0) ? "\r\n" : "\n";
  const n = String(i).padStart(4, "0");
  // One second apart, newest last: a time that does not read would be written anew.
  const created = new Date(Date.UTC(2024, 2, 3, 9) + i * 1000).toISOString().replace(/\.\d+Z$/, "Z");
  const id = `${created.replace(/[-:]/g, "").replace("T", "-").slice(0, 15)}-corpus-${n}`;
  const front = ["---", "kind: note", `title: "${name}"`, `created: ${created}`, "---", ""].join(eol);
  const file = join(library, "items", `${id}.md`);
  writeFileSync(file, front + text);
  return { name, id, file, original: front + text };
});
chooseLibraryBefore();

const lines = (text) => text.split("\n");
/** Lines that differ, when the line counts agree; null when lines were added or removed. */
function changedLines(before, after) {
  const a = lines(before);
  const b = lines(after);
  if (a.length !== b.length) return null;
  return a.flatMap((line, i) => (line === b[i] ? [] : [i]));
}

let t = await startSession();
const typeKeys = (text) =>
  t.wd("POST", t.path("/actions"), {
    actions: [{ type: "key", id: "keyboard", actions: [...text].flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]) }],
  });
const panelGone = async () => !(await t.run(`return !!document.querySelector('[role="dialog"]');`));
const result = { notes: notes.length, typedLineOnly: 0, elsewhere: 0, notTyped: 0, unchanged: 0, changedElsewhere: {}, failed: {}, restarts: 0 };
/** The library shown, with the first-run hint out of the way. */
async function showLibrary() {
  await openLibrary(t);
  await t.trackTransitions();
  await t.waitFor(`button[data-id="${notes.at(-1).id}"]`, 30000);
  const gotIt = await t.waitForXPath(`//button[normalize-space()="Got it"]`, 2000).catch(() => null);
  if (gotIt) await t.click(gotIt);
}

try {
  await showLibrary();
  // Newest first, as the grid lists them: the next card is always among those already loaded.
  for (const note of [...notes].reverse()) {
    await typeInto(note).catch(async (e) => {
      // A failed note is counted, and the next starts from the library. WebKitGTK's web process
      // dies now and then under load: the program then starts again, with a session of its own.
      result.failed[note.name] = e.message.slice(0, 200);
      if (/invalid session id|Could not parse/.test(e.message)) {
        await t.close();
        result.restarts++;
        t = await startSession();
        await showLibrary();
      } else if (!(await panelGone().catch(() => false))) await t.keys("\uE00C").catch(() => {});
    });
  }
} finally {
  await t.close();
}
console.log(JSON.stringify(result));

/** Opens the note, types at the end of its last paragraph, closes the panel and judges the file. */
async function typeInto(note) {
  await t.quiet();
  const card = await t.waitFor(`button[data-id="${note.id}"]`, 30000);
  await t.run(`arguments[0].scrollIntoView({ block: "center" });`, asArg(card));
  await t.click(card);
  await until("the note editor", () => t.run(`return !!document.querySelector('[role="dialog"][aria-modal="true"] .ProseMirror');`), 30000);
  // The caret at the end of the last paragraph of the note (not one shown as its source text),
  // where a click after its last character puts it.
  const placed = await t.run(`const view = document.querySelector('[role="dialog"] .ProseMirror');
    const block = [...view.querySelectorAll(":scope > p")].filter((p) => p.textContent.trim()).at(-1);
    if (!block || view.contentEditable !== "true") return false;
    view.focus();
    const range = document.createRange();
    range.selectNodeContents(block);
    range.collapse(false);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    return document.activeElement === view;`);
  if (!placed) {
    result.notTyped++;
    await t.keys("\uE00C");
    await until("the panel to close", panelGone, 30000);
    return;
  }
  await typeKeys(" xyz");
  await until("the typing", () => t.run(`return document.querySelector('[role="dialog"] .ProseMirror').textContent.includes(" xyz");`));
  await t.keys("\uE00C");
  await until("the panel to close", panelGone, 30000);
  const after = await until("the edit in the file", () => {
    const text = readFileSync(note.file, "utf8");
    return text !== note.original && text;
  }, 30000).catch(() => null);
  if (after === null) {
    result.unchanged++;
    return;
  }
  const changed = changedLines(note.original, after);
  if (changed?.length === 1 && lines(after)[changed[0]].includes("xyz")) result.typedLineOnly++;
  else {
    result.elsewhere++;
    result.changedElsewhere[note.name] = changed === null ? "lines added or removed" : changed.length;
    if (process.env.BENCH_KEEP) writeFileSync(join(process.env.BENCH_KEEP, note.name), after);
  }
}

