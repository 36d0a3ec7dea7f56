// The reader opened from the side panel: a highlight with a note, then "Done reading"; the panel
// under it still closes, with its button and with Escape, and the console stays clean.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { chooseLibraryBefore, consoleProblems, library, openLibrary, startSession, steps, until } from "./harness.mjs";

const ID = "20240310-090000-long-article";
const words = Array.from({ length: 40 }, (_, i) => `Sentence number ${i} tells how the dough rises slowly overnight.`).join(" ");
mkdirSync(join(library, "items"), { recursive: true });
writeFileSync(
  join(library, "items", `${ID}.md`),
  `---\nkind: bookmark\ntitle: "A long article"\nurl: "https://bread.example/long"\nstatus: unread\ncreated: 2024-03-10T09:00:00Z\n---\n${words}\n`,
);
chooseLibraryBefore();

const { step } = steps();
let t;
let failed = false;
const dialogs = () => t.run(`return document.querySelectorAll('[role="dialog"][aria-modal="true"]').length;`);
const xpath = (text) => `//button[normalize-space()="${text}"]`;

try {
  t = await startSession();
  await step("the panel of a long link opens the reader", async () => {
    await openLibrary(t);
    // The page turns view transitions off after a slow one, and under Xvfb's software drawing every
    // one is slow: a clock that stands still keeps them on, as on a machine that draws fast.
    await t.run(`performance.now = () => 1;`);
    await t.trackTransitions();
    const gotIt = await t.waitForXPath(xpath("Got it"), 2000).catch(() => null);
    if (gotIt) await t.click(gotIt);
    await t.quiet();
    await t.click(await t.waitFor(`button[data-id="${ID}"]`, 30000));
    await until("the panel", async () => (await dialogs()) === 1, 30000);
    await t.quiet();
    await t.click(await t.waitForXPath(`//button[starts-with(normalize-space(), "Read ·")]`, 30000));
    await t.waitForXPath(xpath("Done reading"), 30000);
    await t.quiet();
  });

  await step("a highlight with a note", async () => {
    // Select a sentence of the article and let go of the mouse there.
    await t.run(`const p = [...document.querySelectorAll("p")].find((e) => e.textContent.includes("Sentence number 3 "));
      const text = p.firstChild, at = text.data.indexOf("Sentence number 3 ");
      const range = document.createRange();
      range.setStart(text, at); range.setEnd(text, at + "Sentence number 3 tells".length);
      const sel = getSelection(); sel.removeAllRanges(); sel.addRange(range);
      p.dispatchEvent(new MouseEvent("mouseup", { bubbles: true }));`);
    await t.click(await t.waitForXPath(xpath("Highlight"), 10000));
    const mark = await t.waitFor("mark[data-hl]", 30000);
    await t.click(mark);
    const field = await t.waitFor('textarea[placeholder="Why this stood out…"]', 60000);
    await t.type(field, "rises overnight");
    await t.click(await t.findXPath(xpath("Save note")));
    await t.waitFor("mark[data-hl][data-note]", 30000);
  });

  await step("Done reading goes back to the panel, which closes", async () => {
    await t.click(await t.findXPath(xpath("Done reading")));
    await until("the reader to close", async () => !(await t.findXPath(xpath("Done reading")).catch(() => null)), 30000);
    await t.waitForXPath(`//*[contains(normalize-space(), "Finished · moved to the Archive")]`, 10000);
    await t.quiet();
    assert.equal(await dialogs(), 1);
    await t.click(await t.find('[role="dialog"] button[aria-label="Close (Esc)"]'));
    await until("the panel to close", async () => (await dialogs()) === 0, 30000);
  });

  await step("the panel opened again closes with Escape", async () => {
    await t.quiet();
    await t.click(await t.waitFor(`button[data-id="${ID}"]`, 30000));
    await until("the panel", async () => (await dialogs()) === 1, 30000);
    await t.quiet();
    await t.keys("\uE00C");
    await until("the panel to close", async () => (await dialogs()) === 0, 30000);
  });

  await step("no errors in the console", async () => {
    assert.deepEqual(consoleProblems(t.console()), []);
    assert.deepEqual(t.console().filter((l) => /view-transition-name/.test(l)), []);
  });
} catch (e) {
  failed = true;
  console.error(e);
  if (t) await t.screenshot("reader_panel_failure.png").catch(() => {});
} finally {
  if (t) await t.close();
}
process.exit(failed ? 1 : 0);
