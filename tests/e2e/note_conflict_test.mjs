// A note open in the side panel while another editor saves the same file (a sibling renamed over
// it) with a paragraph added: the word then typed in the window does not overwrite that save. The
// panel shows the other editor's text, keeps the typed text where the user sees it, never says
// "Saved" for the refused write, and "Apply my changes" writes both into the file.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { chooseLibraryBefore, consoleProblems, library, openLibrary, sleep, startSession, steps, until } from "./harness.mjs";

const ID = "20240301-090000-outside-note";
const file = join(library, "items", `${ID}.md`);
const head = `---\nkind: note\ntitle: "Outside note"\ncreated: 2024-03-01T09:00:00Z\n---\n`;
const original = `${head}First paragraph.\n\nSecond paragraph.\n`;
const outside = `${head}First paragraph.\n\nSecond paragraph.\n\nThird paragraph from another editor.\n`;
mkdirSync(join(library, "items"), { recursive: true });
writeFileSync(file, original);
chooseLibraryBefore();

const { step } = steps();
let t;
let failed = false;
const dialog = '[role="dialog"][aria-modal="true"]';
const status = () => t.run(`return document.querySelector('${dialog} [aria-live="polite"]')?.textContent ?? "";`);
/** Resolves once the page has drawn a frame with what the DOM holds now (for a screenshot). */
const painted = () =>
  t.runAsync(`const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(null)));`);
const paragraphs = () => t.run(`return [...document.querySelectorAll(".ProseMirror > p")].map((p) => p.textContent);`);

try {
  t = await startSession();
  await step("the note opens in the side panel", async () => {
    await openLibrary(t);
    await t.trackTransitions();
    await t.quiet();
    await t.click(await t.waitFor(`button[data-id="${ID}"]`, 30000));
    await until("the note editor", () => t.run(`return !!document.querySelector('${dialog} .ProseMirror');`), 30000);
    await t.quiet();
  });

  await step("another editor's save survives the word typed after it; the typing is kept in the panel", async () => {
    // The other editor writes a sibling and renames it over the note.
    writeFileSync(`${file}.other~`, outside);
    renameSync(`${file}.other~`, file);
    await t.click(await t.find(".ProseMirror > p:last-child"));
    await until("the focus in the editor", () => t.run(`return !!document.activeElement?.closest(".ProseMirror");`));
    await t.keys("\uE009", "\uE010");
    const typing = [..." word"].flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]);
    await t.wd("POST", t.path("/actions"), { actions: [{ type: "key", id: "keyboard", actions: typing }] });
    const kept = await until("the typed text kept in the panel", () =>
      t.run(`return document.querySelector('[aria-label="What you typed"]')?.textContent;`), 30000);
    assert.equal(kept, "First paragraph.\n\nSecond paragraph. word");
    assert.deepEqual(await paragraphs(), ["First paragraph.", "Second paragraph.", "Third paragraph from another editor."]);
    await painted();
    await t.screenshot("note_conflict.png");
    // Longer than the quiet time: nothing is written on its own, and nothing says "Saved".
    await sleep(1500);
    assert.equal(readFileSync(file, "utf8"), outside);
    assert.equal(await status(), "Not saved yet");
  });

  await step("applying the typing again writes both texts", async () => {
    await t.click(await t.waitForXPath(`//button[normalize-space()="Apply my changes"]`, 10000));
    const want = `${head}First paragraph.\n\nSecond paragraph. word\n\nThird paragraph from another editor.\n`;
    await until("both texts in the file", () => readFileSync(file, "utf8") === want, 30000).catch((e) => {
      assert.equal(readFileSync(file, "utf8"), want);
      throw e;
    });
    await until("the footer to say Saved", async () => (await status()) === "Saved");
    assert.deepEqual(await paragraphs(), ["First paragraph.", "Second paragraph. word", "Third paragraph from another editor."]);
    await painted();
    await t.screenshot("note_conflict_applied.png");
  });

  await step("no errors in the console", async () => {
    assert.deepEqual(consoleProblems(t.console()), []);
  });
} catch (e) {
  failed = true;
  console.error(e);
  if (t) await t.screenshot("note_conflict_failure.png").catch(() => {});
} finally {
  if (t) await t.close();
}
process.exit(failed ? 1 : 0);
