// What a new user sees first, in the real window at 1400 x 900: the setup guide's welcome in Glass
// light (its title in the serif face, no picture) and in Glass dark (the night meadow under its veil,
// gone on the next step), then Settings, Cards, whose preview cards keep their text bars. Screenshots
// land in the artifacts folder.
import assert from "node:assert/strict";
import { consoleProblems, openLibrary, startSession, stepsThatGoOn, until } from "./harness.mjs";
import { readPng } from "./png.mjs";

let t;
// Each step acts before it checks, so a failed check leaves the window ready for the next step.
const { step, finish } = stepsThatGoOn();
const button = (text) => t.waitForXPath(`//button[normalize-space()="${text}"]`, 20000);

async function guideIn(mode) {
  await t.run(
    `localStorage.setItem("theme", JSON.stringify("glass")); localStorage.setItem("appearance", JSON.stringify(arguments[0]));`,
    mode,
  );
  await t.reload();
  await until(`the guide in Glass ${mode}`, () =>
    t.run(`return document.documentElement.dataset.mode === arguments[0] && !!document.querySelector(".guide-meadow");`, mode),
  );
  await button("Get started");
  // The title's letters and the tiles rise in, the meadow fades in: wait for every one to end.
  await t.settle(30000);
}

/** The brightest pixel (sum of r, g, b) of the screenshot in a box of 2r x 2r around (x, y). */
async function brightestAround(x, y, r) {
  const shot = readPng(Buffer.from(await t.wd("GET", t.path("/screenshot")), "base64"));
  let most = 0;
  for (let j = Math.max(0, y - r); j < Math.min(shot.height, y + r); j++)
    for (let i = Math.max(0, x - r); i < Math.min(shot.width, x + r); i++) most = Math.max(most, shot.at(i, j).reduce((a, b) => a + b));
  return most;
}
// Where the drawing's moon (1490, 230 of 1920 x 1080) lands when the picture covers the window.
function moon(width, height) {
  const scale = Math.max(width / 1920, height / 1080);
  return [Math.round(1490 * scale - (1920 * scale - width) / 2), Math.round(230 * scale - (1080 * scale - height) / 2)];
}
const meadow = () =>
  t.run(`const s = getComputedStyle(document.querySelector(".guide-meadow"));
         return {image: s.backgroundImage, opacity: Number(s.opacity)};`);

await finish(() => t, "first-look-failure.png", async () => {
  t = await startSession();
  await t.wd("POST", t.path("/window/rect"), { width: 1400, height: 900 });
  await until("the program's page", async () => (await t.wd("GET", t.path("/url"))).startsWith("pebblenook://localhost/"));

  await step("Glass light: the guide's title is set in the shipped serif face, with no picture behind", async () => {
    await guideIn("light");
    const title = await t.run(`const h = document.querySelector("h1");
      return {family: getComputedStyle(h).fontFamily, loaded: document.fonts.check('40px "EB Garamond Variable"', h.textContent)};`);
    await t.screenshot("guide-welcome-glass-light.png");
    assert.match(title.family, /^"?EB Garamond Variable"?,/);
    assert.ok(title.loaded, "the serif face is loaded for the title's letters");
    assert.equal((await meadow()).opacity, 0);
  });

  await step("Glass dark: the welcome step shows the night meadow under a 70 % veil", async () => {
    await guideIn("dark");
    const shown = await meadow();
    await t.screenshot("guide-welcome-glass-dark.png");
    assert.match(shown.image, /night-meadow-[\w-]+\.webp/);
    assert.equal(shown.opacity, 1);
    const size = await t.run(`return [window.innerWidth, window.innerHeight];`);
    const [x, y] = moon(...size);
    // The moon through the veil: far brighter than the page's own dark ground, far darker than the moon.
    const bright = await brightestAround(x, y, 40);
    assert.ok(bright > 150 && bright < 400, `the moon at ${x},${y} sums ${bright}`);
  });

  await step("the meadow fades out on the next step", async () => {
    await t.click(await button("Get started"));
    await button("Use this folder");
    // The page lets the meadow go, then its fade runs to the end: wait for both, not for a time.
    await until("the meadow let go", () => t.run(`return !document.querySelector(".guide-meadow").hasAttribute("data-shown");`));
    await t.runAsync(`const done = arguments[arguments.length - 1];
      const fades = document.querySelector(".guide-meadow").getAnimations();
      Promise.all(fades.map((a) => a.finished)).then(() => done(null), () => done(null));`);
    assert.equal((await meadow()).opacity, 0);
    const size = await t.run(`return [window.innerWidth, window.innerHeight];`);
    const [x, y] = moon(...size);
    const bright = await brightestAround(x, y, 40);
    assert.ok(bright < 120, `still a moon at ${x},${y}: ${bright}`);
  });

  await step("Settings, Cards: every preview card keeps its two text bars, note cards too", async () => {
    await t.click(await button("Use this folder"));
    await t.click(await button("I'll do it later"));
    await t.click(await button("Open my library"));
    await openLibrary(t);
    const gotIt = await t.waitForXPath(`//button[normalize-space()="Got it"]`, 2000).catch(() => null);
    if (gotIt) await t.click(gotIt);
    await t.click(await t.waitFor('button[aria-label="Settings (Ctrl+,)"]'));
    await t.click(await button("Cards"));
    await t.waitFor('input[aria-label="Card size"]');
    await t.settle(30000);
    await t.screenshot("settings-cards-glass-dark.png");
    const cards = await t.run(`
      const preview = document.querySelector('input[aria-label="Card size"]').parentElement.nextElementSibling;
      const box = preview.getBoundingClientRect();
      return [...preview.querySelectorAll(".t-card")].map((card) => {
        const r = card.getBoundingClientRect();
        const bars = [...card.querySelectorAll(".rounded")].slice(-2).map((b) => b.getBoundingClientRect());
        return {kind: card.dataset.kind, top: r.top - box.top, height: r.height, bottom: r.bottom,
                barsBottom: bars[1].bottom, widths: bars.map((b) => b.width), previewHeight: box.height};
      });`);
    assert.ok(cards.length >= 8, `${cards.length} preview cards`);
    for (const card of cards.filter((c) => c.top < c.previewHeight)) {
      const where = `${card.kind} card at ${Math.round(card.top)} px`;
      assert.ok(card.barsBottom <= card.bottom + 0.5, `${where}: its text bars are cut off (${JSON.stringify(card)})`);
      assert.ok(Math.abs(card.widths[1] / card.widths[0] - 0.6) < 0.02, `${where}: the second bar is not 60 % wide`);
      if (card.kind === "note") assert.ok(card.height >= 30, `${where} collapsed to ${card.height} px`);
    }
    assert.ok(cards.some((c) => c.kind === "note" && c.top < c.previewHeight), "no note card in view");
  });

  await step("Settings, Cards in Glass light", async () => {
    await t.run(`localStorage.setItem("appearance", JSON.stringify("light")); sessionStorage.setItem("reopen-settings", "cards");`);
    await t.reload();
    await t.waitFor('input[aria-label="Card size"]');
    await t.settle(30000);
    await t.screenshot("settings-cards-glass-light.png");
  });

  const problems = consoleProblems(t.console());
  assert.deepEqual(problems, [], problems.join("\n"));
});
