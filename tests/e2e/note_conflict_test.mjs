// A note open in the side panel while another editor saves the same file (a sibling renamed over
// it). Where that save and the typing do not clash, they are merged at once: the editor goes on with
// both, the panel says so in one line, and the file holds both. Where both changed the same lines,
// nothing typed is saved until the user chooses, and everything typed until then is offered as the
// user's. A note whose file another program deleted says so and can be saved as a new note.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { chooseLibraryBefore, consoleProblems, library, openNoteInPanel, startSession, steps, until } from "./harness.mjs";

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
/** The panel says nothing is pending, armed for an autosave or on its way. */
const saveIdle = () => t.run(`return document.querySelector('${dialog} [data-save]')?.dataset.save === "idle";`);
const keys = (text) => [...text].flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]);
const typeText = (text) => t.wd("POST", t.path("/actions"), { actions: [{ type: "key", id: "keyboard", actions: keys(text) }] });
const paragraphs = () => t.run(`return [...document.querySelectorAll(".ProseMirror > p")].map((p) => p.textContent);`);

try {
  t = await startSession();
  await step("the note opens in the side panel", async () => {
    await openNoteInPanel(t, ID);
  });

  await step("another editor's save in the middle of a word is merged with it at once", async () => {
    await t.click(await t.find(".ProseMirror > p:last-child"));
    await until("the focus in the editor", () => t.run(`return !!document.activeElement?.closest(".ProseMirror");`));
    await t.keys("\uE010");
    await typeText(" wo");
    await until("the first keys saved", () => readFileSync(file, "utf8").includes("Second paragraph. wo\n"), 30000);
    // The other editor writes a sibling and renames it over the note, then the word goes on.
    const theirs = readFileSync(file, "utf8").replace("First paragraph.", "First paragraph, edited elsewhere.") + "\nThird paragraph from another editor.\n";
    writeFileSync(`${file}.other~`, theirs);
    renameSync(`${file}.other~`, file);
    await typeText("rd");
    const want = `${head}First paragraph, edited elsewhere.\n\nSecond paragraph. word\n\nThird paragraph from another editor.\n`;
    await until("both in the file", () => readFileSync(file, "utf8") === want, 30000).catch((e) => {
      assert.equal(readFileSync(file, "utf8"), want);
      throw e;
    });
    await until("the editor showing both", async () =>
      JSON.stringify(await paragraphs()) === JSON.stringify(["First paragraph, edited elsewhere.", "Second paragraph. word", "Third paragraph from another editor."]),
    );
    const line = await t.run(`return document.querySelector('${dialog} [role="status"]')?.textContent ?? "";`);
    assert.match(line, /its changes and yours are merged/);
    assert.equal(await t.run(`return !!document.querySelector('${dialog} [role="alert"]');`), false);
    // The caret stayed after the word: the next key goes on there.
    await typeText("s");
    await until("the key after the word", () => readFileSync(file, "utf8").includes("Second paragraph. words\n"), 30000);
    await painted();
    await t.screenshot("note_conflict_merged.png");
  });

  await step("where both changed the same lines nothing typed is saved until the choice, and all the typing is the user's", async () => {
    await until("the save queue idle", saveIdle, 30000);
    const stored = readFileSync(file, "utf8");
    const theirs = stored.replace("Second paragraph. words", "Second paragraph, edited elsewhere.");
    writeFileSync(`${file}.other~`, theirs);
    renameSync(`${file}.other~`, file);
    await typeText(" TYP");
    // The autosave's pause falls inside the word: its save is refused, and the rest of the word follows.
    await until("the choice", () => t.run(`return !!document.querySelector('[role="group"][aria-label="Changed on both sides"]');`), 30000);
    await typeText("ED");
    await until("the whole word in the editor", async () => (await paragraphs())[1] === "Second paragraph. words TYPED");
    const sides = async () =>
      t.run(`return [...document.querySelectorAll('[role="group"] button[aria-pressed]')].map((b) => b.textContent);`);
    await until("the whole typing offered as the user's", async () => (await sides())[0] === "YoursSecond paragraph. words TYPED", 30000).catch(
      async (e) => {
        assert.deepEqual(await sides(), []);
        throw e;
      },
    );
    assert.deepEqual(await sides(), ["YoursSecond paragraph. words TYPED", "The other program'sSecond paragraph, edited elsewhere."]);
    assert.equal(readFileSync(file, "utf8"), theirs);
    assert.equal(await status(), "Not saved yet");
    await painted();
    await t.screenshot("note_conflict_clash.png");
    await t.click(await t.find('[role="group"] button[aria-pressed]'));
    await t.click(await t.waitForXPath(`//button[normalize-space()="Apply"]`, 10000));
    const want = theirs.replace("Second paragraph, edited elsewhere.", "Second paragraph. words TYPED");
    await until("the user's pick in the file", () => readFileSync(file, "utf8") === want, 30000).catch((e) => {
      assert.equal(readFileSync(file, "utf8"), want);
      throw e;
    });
    await until("the footer to say Saved", async () => (await status()) === "Saved");
  });

  await step("a note whose file another program deleted says so, and its text can be saved as a new note", async () => {
    await until("the save queue idle", saveIdle, 30000);
    rmSync(file);
    await t.click(await t.find(".ProseMirror > p:first-child"));
    await t.keys("\uE010");
    await typeText(" kept");
    await until("the notice", () => t.run(`return document.querySelector('${dialog} [role="alert"]')?.textContent ?? "";`).then((x) => /deleted or moved/.test(x)), 30000);
    await painted();
    await t.screenshot("note_conflict_gone.png");
    await t.click(await t.waitForXPath(`//button[normalize-space()="Save as a new note"]`, 10000));
    const saved = () => readdirSync(join(library, "items")).filter((f) => f.endsWith(".md")).map((f) => readFileSync(join(library, "items", f), "utf8"));
    await until("the new note", () => saved().some((text) => text.includes("First paragraph, edited elsewhere. kept")), 30000).catch((e) => {
      assert.deepEqual(saved(), []);
      throw e;
    });
    assert.equal(existsSync(file), false);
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
