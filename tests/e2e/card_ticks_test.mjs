// Quick ticks on a note card: every click on a task box lands in the file in the order clicked, even
// when the next click comes before the card's list has reloaded after the last one; a box that
// another program changed meanwhile is refused with a toast, and the card shows what is stored.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { chooseLibraryBefore, consoleProblems, library, openLibrary, startSession, steps, until } from "./harness.mjs";

const ID = "20240302-090000-ten-boxes";
const file = join(library, "items", `${ID}.md`);
const head = `---\nkind: note\ntitle: "Ten boxes"\ncreated: 2024-03-02T09:00:00Z\n---\n`;
const names = ["tent", "stove", "fuel", "map", "torch", "rope", "knife", "water", "socks", "matches"];
const body = (ticked) => names.map((n, i) => `- [${ticked.has(i) ? "x" : " "}] ${n}`).join("\n");
mkdirSync(join(library, "items"), { recursive: true });
writeFileSync(file, `${head}Packing\n\n${body(new Set())}\n`);
chooseLibraryBefore();

/** The boxes ticked after clicking `clicks` in order, starting from `from`. */
const after = (from, clicks) => {
  const ticked = new Set(from);
  for (const i of clicks) ticked.has(i) ? ticked.delete(i) : ticked.add(i);
  return ticked;
};
const read = () => readFileSync(file, "utf8");
const { step } = steps();
let t;
let failed = false;
const card = `button[data-id="${ID}"]`;
const shown = () => t.run(`return [...document.querySelectorAll('${card} span.task')].map((b) => b.getAttribute("aria-checked") === "true");`);
/** Clicks the boxes in the page, `gap` ms apart (0: all in one go, before any answer can come). */
const clickBoxes = (clicks, gap) =>
  t.runAsync(
    `const [clicks, gap, done] = arguments;
     const box = (i) => document.querySelector('${card} span.task[data-task="' + i + '"]');
     if (!window.__alerts) {
       window.__alerts = [];
       new MutationObserver(() => {
         for (const a of document.querySelectorAll('[role="alert"]')) if (!window.__alerts.includes(a.textContent)) window.__alerts.push(a.textContent);
       }).observe(document.body, { subtree: true, childList: true, characterData: true });
     }
     (async () => {
       for (const i of clicks) {
         box(i).dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
         if (gap) await new Promise((r) => setTimeout(r, gap));
       }
     })().then(() => done(null));`,
    clicks,
    gap,
  );

try {
  t = await startSession();
  await step("the note card shows its ten boxes", async () => {
    await openLibrary(t);
    await t.waitFor(`${card} span.task[data-task="9"]`, 30000);
  });

  let ticked = new Set();
  // Box 0 three times, box 1 twice, the same box again straight after its first tick.
  const rounds = [
    ["ten ticks in one go", [0, 1, 2, 0, 3, 4, 1, 5, 0, 6], 0],
    ["ten ticks 40 ms apart, across the list's reloads", [7, 8, 9, 2, 2, 3, 7, 4, 8, 5], 40],
  ];
  for (const [name, clicks, gap] of rounds)
    await step(`${name}: the file holds all ten, none undone`, async () => {
      ticked = after(ticked, clicks);
      const want = `${head}Packing\n\n${body(ticked)}\n`;
      await clickBoxes(clicks, gap);
      await until("all ten ticks in the file", () => read() === want, 30000).catch(async (e) => {
        assert.equal(read(), want, `alerts: ${JSON.stringify(await t.run("return window.__alerts;"))}`);
        throw e;
      });
      const states = names.map((_, i) => ticked.has(i));
      await until("the card to show the stored boxes", async () => JSON.stringify(await shown()) === JSON.stringify(states), 30000);
      assert.equal(read(), want);
      assert.equal(await t.run(`return document.querySelector('[role="alert"]')?.textContent ?? "";`), "");
    });

  await step("a box another program ticked meanwhile is refused with a toast; the card shows the stored state", async () => {
    // Box 9 ("matches") is unticked on the card; another editor ticks it and rewords box 8.
    const outside = read().replace("- [ ] matches", "- [x] matches").replace("] socks", "] wool socks");
    writeFileSync(file, outside);
    await clickBoxes([9], 0);
    await until("the refusal's toast", () =>
      t.run(`return document.body.textContent.includes("This item was changed elsewhere while you were editing it");`), 30000);
    await until("the card to show the stored tick", async () => (await shown())[9] === true, 30000);
    assert.equal(read(), outside);
  });

  await step("no errors in the console", async () => {
    assert.deepEqual(consoleProblems(t.console()), []);
  });
} catch (e) {
  failed = true;
  console.error(e);
  if (t) await t.screenshot("card_ticks_failure.png").catch(() => {});
} finally {
  if (t) await t.close();
}
process.exit(failed ? 1 : 0);
