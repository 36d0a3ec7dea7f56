// The text on cards as the real program draws it, in every theme: notes of each of the four tones,
// a quote, links with and without a site placeholder, captions. Each piece of text is measured on
// screen (the window drawn once as it is and once with every text made transparent, so filters,
// blending and textures count): the most distinct pixel of its glyphs against the commonest pixel
// behind them reaches 4.5:1, or 3:1 for large text.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { readPng } from "./png.mjs";
import { chooseLibraryBefore, library, openLibrary, sleep, startSession, stepsThatGoOn, until } from "./harness.mjs";

const looks = [
  ["glass", "light"], ["glass", "dark"], ["kraft", "light"], ["notebook", "light"], ["newsprint", "light"],
  ["brutal", "light"], ["blueprint", "dark"], ["chalkboard", "dark"], ["gruvbox", "dark"],
];

/** The tone a note card of this id takes (the themes colour notes by it). */
function noteTone(id) {
  let h = 2166136261;
  for (let i = 0; i < id.length; i++) h = Math.imul(h ^ id.charCodeAt(i), 16777619) >>> 0;
  return h >>> 30;
}

mkdirSync(join(library, "items"), { recursive: true });
const item = (id, head, body = "") => writeFileSync(join(library, "items", `${id}.md`), `---\n${head}\n---\n${body}`);
const tones = new Map();
for (let n = 0; tones.size < 4; n++) {
  const id = `20240701-0900${String(n).padStart(2, "0")}-note-${n}`;
  if (!tones.has(noteTone(id))) tones.set(noteTone(id), id);
}
for (const [tone, id] of tones) item(id, `kind: note\ncreated: 2024-07-01T09:00:00Z`, `A note of tone ${tone}, long enough to wrap.`);
item("20240702-090000-a-quote", `kind: quote\ntitle: "A quote's source"\ncreated: 2024-07-02T09:00:00Z`, "So it goes, and so it went.");
item("20240703-090000-a-link", `kind: bookmark\ntitle: "A link without a picture"\nurl: "https://example.co.uk/page"\nstatus: unread\ncreated: 2024-07-03T09:00:00Z`);
item("20240704-090000-another-link", `kind: bookmark\nurl: "https://news.example.org/story"\ncreated: 2024-07-04T09:00:00Z`);
chooseLibraryBefore();
const CARDS = tones.size + 3;

const { step, finish } = stepsThatGoOn();
let t;
const painted = () =>
  t.runAsync(`const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(null)));`);
const shot = async () => readPng(Buffer.from(await t.wd("GET", t.path("/screenshot")), "base64"));

function luminance([r, g, b]) {
  const lin = (c) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}
const contrast = (a, b) => {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
};

/** The commonest colour of the pixels in `box` of `picture`. */
function commonest(picture, box) {
  const counts = new Map();
  for (let y = box.top; y < box.bottom; y++)
    for (let x = box.left; x < box.right; x++) {
      const key = picture.at(x, y).join(",");
      counts.set(key, (counts.get(key) ?? 0) + 1);
    }
  const [key] = [...counts].sort((a, b) => b[1] - a[1])[0];
  return key.split(",").map(Number);
}

/** The pixel of `box` in `picture` that stands out most against `ground`. */
function strongest(picture, box, ground) {
  let best = ground;
  let ratio = 1;
  for (let y = box.top; y < box.bottom; y++)
    for (let x = box.left; x < box.right; x++) {
      const c = contrast(picture.at(x, y), ground);
      if (c > ratio) [best, ratio] = [picture.at(x, y), c];
    }
  return { color: best, ratio };
}

// Each piece of text on a card (and on the side panel's kind chip while it is open): the boxes of its glyphs (whole pixels inside the window), its words
// and whether it is large (24 px, or 18.66 px bold).
const TEXTS = `
  const out = [];
  const W = innerWidth, H = innerHeight;
  const chip = [...document.querySelectorAll('[role="dialog"] span.rounded-full')].find((s) => s.textContent.trim() === "Note");
  const holders = chip ? [[chip, { dataset: { id: "panel", kind: "panel chip" } }]]
    : [...document.querySelectorAll("button[data-id]")].map((b) => [b.parentElement, b]);
  for (const [card, button] of holders) {
    const walker = document.createTreeWalker(card, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const words = node.textContent.trim();
      const el = node.parentElement;
      if (!words || !el.checkVisibility({ opacityProperty: true, visibilityProperty: true })) continue;
      let faded = false;
      for (let a = el; a && a !== document.body; a = a.parentElement) if (parseFloat(getComputedStyle(a).opacity) < 0.05) faded = true;
      if (faded) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const style = getComputedStyle(el);
      const size = parseFloat(style.fontSize), weight = parseInt(style.fontWeight, 10);
      for (const r of range.getClientRects()) {
        const box = { left: Math.ceil(r.left), top: Math.ceil(r.top), right: Math.floor(Math.min(r.right, W)), bottom: Math.floor(Math.min(r.bottom, H)) };
        if (box.right - box.left < 4 || box.bottom - box.top < 4) continue;
        out.push({ id: button.dataset.id, kind: button.dataset.kind, tone: button.dataset.tone ?? "", words: words.slice(0, 30), box,
                   large: size >= 24 || (size >= 18.66 && weight >= 700) });
      }
    }
  }
  return out;`;

const HIDE_TEXT = `
  const s = document.createElement("style");
  s.id = "no-text";
  s.textContent = "* { color: transparent !important; -webkit-text-fill-color: transparent !important; text-shadow: none !important; transition: none !important; text-decoration-color: transparent !important; }";
  document.head.append(s);`;

/** The texts on screen, each with the contrast it is drawn at and the contrast it needs. */
async function measured() {
  await painted();
  const texts = await t.run(TEXTS);
  const drawn = await shot();
  await t.run(HIDE_TEXT);
  await painted();
  const bare = await shot();
  await t.run(`document.getElementById("no-text").remove();`);
  return texts.map((x) => {
    const ground = commonest(bare, x.box);
    return { ...x, ground, ...strongest(drawn, x.box, ground), need: x.large ? 3 : 4.5 };
  });
}

await finish(
  () => t,
  "card-contrast-failure.png",
  async () => {
    t = await startSession();
    await step("the library opens with the cards", async () => {
      await openLibrary(t);
      await until("the cards", async () => (await t.run(`return document.querySelectorAll("button[data-id]").length;`)) >= CARDS);
    });

    for (const [theme, mode] of looks) {
      await step(`${theme} (${mode}): text on every card reaches its contrast`, async () => {
        await t.run(
          `localStorage.setItem("theme", JSON.stringify(arguments[0]));
           localStorage.setItem("appearance", JSON.stringify(arguments[1]));`,
          theme,
          mode,
        );
        await t.reload();
        await until("the cards in the theme", () =>
          t.run(
            `const root = document.documentElement;
             return root.dataset.theme === arguments[0] && root.dataset.mode === arguments[1] &&
                    document.querySelectorAll("button[data-id]").length >= ${CARDS};`,
            theme,
            mode,
          ),
        );
        const gotIt = await t.waitForXPath(`//button[normalize-space()="Got it"]`, 1500).catch(() => null);
        if (gotIt) await t.click(gotIt);
        // Away from every card, so none is drawn hovered; then every animation ends.
        await t.wd("POST", t.path("/actions"), {
          actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [{ type: "pointerMove", duration: 0, x: 2, y: 200 }] }],
        });
        await sleep(100);
        await t.settle();
        await t.run(`document.activeElement?.blur();`);
        await painted();
        const cards = await measured();
        const tonesSeen = new Set(cards.filter((x) => x.kind === "note").map((x) => x.tone));
        assert.equal(tonesSeen.size, 4, `notes of tones ${[...tonesSeen]} measured`);
        await t.screenshot(`card-contrast-${theme}-${mode}.png`);
        // The side panel of a note: the words of its kind chip.
        await t.click(await t.find(`button[data-id="${tones.get(0)}"]`));
        await until("the side panel", () => t.run(`return !!document.querySelector('[role="dialog"][aria-modal="true"]');`), 30000);
        await t.settle();
        const chip = await measured();
        assert.equal(chip.length, 1, "the panel's kind chip");
        await t.keys("\uE00C");
        const low = [...cards, ...chip]
          .filter((x) => x.ratio < x.need)
          .map((x) => `${x.kind}${x.tone ? ` tone ${x.tone}` : ""} "${x.words}": rgb(${x.color}) on rgb(${x.ground}) ${x.ratio.toFixed(2)}:1 < ${x.need}`);
        assert.deepEqual(low, []);
      });
    }
  },
);
