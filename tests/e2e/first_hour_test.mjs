// A new user's first minutes in the real window, 1400 x 900: the setup guide clear of the caption
// buttons, no release notes after it, a search box that stays usable in a narrow window, and the
// caption buttons and toasts above quick look. Screenshots land in the artifacts folder.
import assert from "node:assert/strict";
import { consoleProblems, openLibrary, sleep, startSession, stepsThatGoOn, until } from "./harness.mjs";

let t;
// Each step acts before it checks, so a failed check leaves the window ready for the next step:
// every fault shows in one run.
const { step, finish } = stepsThatGoOn();
const button = (text) => t.waitForXPath(`//button[normalize-space()="${text}"]`, 20000);
/** The rectangle of the first element that matches, in window pixels. */
const rect = (css) =>
  t.run(`const e = document.querySelector(arguments[0]); if (!e) return null;
         const r = e.getBoundingClientRect(); return {left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width};`, css);
const captions = () => rect('button[aria-label="Minimize"]').then(async (min) => ({ ...min, right: (await rect('button[aria-label="Close"]:last-of-type')).right }));
const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

await finish(() => t, "first-hour-failure.png", async () => {
  t = await startSession();
  await t.wd("POST", t.path("/window/rect"), { width: 1400, height: 900 });

  await step("the setup guide's top row keeps clear of the caption buttons", async () => {
    await t.click(await button("Get started"));
    await button("Use this folder");
    await sleep(900);
    await t.screenshot("first-hour-guide.png");
    const caption = await captions();
    const back = await t.run(`const b = [...document.querySelectorAll("button")].find((e) => e.textContent.trim() === "Back");
      const r = b.getBoundingClientRect(); return {left: r.left, right: r.right, top: r.top, bottom: r.bottom};`);
    const stepText = await t.run(`const s = [...document.querySelectorAll("span")].find((e) => /^Step/.test(e.textContent.trim()));
      const r = s.getBoundingClientRect(); return {left: r.left, right: r.right, top: r.top, bottom: r.bottom};`);
    assert.ok(!overlap(back, caption), `Back ${JSON.stringify(back)} under ${JSON.stringify(caption)}`);
    assert.ok(!overlap(stepText, caption), `step text ${JSON.stringify(stepText)} under ${JSON.stringify(caption)}`);
  });

  await step("a new user meets no release notes after the guide", async () => {
    await t.click(await button("Use this folder"));
    await t.click(await button("I'll do it later"));
    await t.click(await button("Open my library"));
    await openLibrary(t);
    await until("the welcome cards", () => t.run(`return document.querySelectorAll("button[data-id]").length >= 3;`), 30000);
    await sleep(2500);
    await t.screenshot("first-hour-library.png");
    const whatsNew = await t.run(`return [...document.querySelectorAll("section[aria-label]")].map((s) => s.getAttribute("aria-label")).filter((l) => l.startsWith("What's new"));`);
    assert.deepEqual(whatsNew, []);
    const gotIt = await t.run(`return [...document.querySelectorAll("button")].filter((b) => b.textContent.trim() === "Got it").length;`);
    assert.ok(gotIt <= 1, `${gotIt} "Got it" buttons`);
  });

  await step("a narrow window keeps the search box usable", async () => {
    await t.wd("POST", t.path("/window/rect"), { width: 560, height: 900 });
    await until("the narrow layout", async () => (await t.run(`return window.innerWidth;`)) <= 600);
    const box = await t.find("main header input");
    await t.type(box, "MAILLAND");
    await sleep(800);
    await t.screenshot("first-hour-narrow.png");
    const input = await rect("main header input");
    assert.ok(input.width >= 200, `search box ${Math.round(input.width)} px wide`);
    await t.run(`const i = document.querySelector("main header input");
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(i, "");
      i.dispatchEvent(new Event("input", {bubbles: true}));`);
    await t.wd("POST", t.path("/window/rect"), { width: 1400, height: 900 });
    await until("the wide layout", async () => (await t.run(`return window.innerWidth;`)) > 1000);
  });

  await step("caption buttons and toasts stay above quick look", async () => {
    await t.run(`document.activeElement?.blur();`);
    await t.keys("j");
    await t.keys(" ");
    await t.waitFor('[role="dialog"][aria-label^="Quick look"]');
    const close = await rect('button[aria-label="Close"]:last-of-type');
    const onTop = await t.run(`const e = document.elementFromPoint(arguments[0], arguments[1]);
      return e ? e.closest("button")?.getAttribute("aria-label") ?? e.tagName : null;`, close.left + close.width / 2, (close.top + close.bottom) / 2);
    assert.equal(onTop, "Close");
    const bar = await rect('[aria-label^="Quick look"] button[aria-label="Close (Space or Esc)"]');
    const caption = await captions();
    assert.ok(bar.right <= caption.left || bar.top >= caption.bottom, "quick look's close button under the caption buttons");
    await t.command("save_item", { item: { kind: "note", content: "A note saved while quick look shows." } });
    const layers = await until("the toast", () =>
      t.run(`const toast = document.querySelector('[role="status"], [role="alert"]')?.closest(".fixed");
             const look = document.querySelector('[aria-label^="Quick look"]');
             return toast && look ? [Number(getComputedStyle(toast).zIndex), Number(getComputedStyle(look).zIndex)] : false;`));
    assert.ok(layers[0] > layers[1], `toast layer ${layers[0]} under quick look ${layers[1]}`);
    await t.screenshot("first-hour-quick-look.png");
    await t.keys("\uE00C");
  });

  const problems = consoleProblems(t.console());
  assert.deepEqual(problems, [], problems.join("\n"));
});
