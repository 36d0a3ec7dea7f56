// Image descriptions in the real program with a stand-in engine: a picture that cannot be described
// is counted and named on the card, not the card's error, and after a restart the card still says so
// and offers Try again beside Turn off. A screenshot of the card after the restart lands in the
// artifacts folder.
import assert from "node:assert/strict";
import { copyFileSync, closeSync, ftruncateSync, mkdirSync, openSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { chooseLibraryBefore, library, openLibrary, startSession, stepsThatGoOn, until } from "./harness.mjs";
import { writePng } from "./png.mjs";

const models = join(process.env.BRIGHTFOLD_DATA_DIR, "models", "qwen3-vl-2b-q4");
// The model's files at their sizes, and a stamp that vouches for them as the download's check would
// (the stand-in engine never reads them).
const MODEL = [
  ["Qwen3VL-2B-Instruct-Q4_K_M.gguf", 1_107_409_952, "089d75c52f4b7ffc56ba998ffc50aae89fcafc755f9e7208aacca281dca6c2ae"],
  ["mmproj-Qwen3VL-2B-Instruct-Q8_0.gguf", 445_053_216, "f9a68fabba69c3b81e153367b2c7521030b0fa8bb0de400c9599c8e6725f9c82"],
];
mkdirSync(join(models, "runtime"), { recursive: true });
const stamp = MODEL.map(([name, size, sha256]) => {
  const fd = openSync(join(models, name), "w");
  ftruncateSync(fd, size);
  closeSync(fd);
  const s = statSync(join(models, name), { bigint: true });
  return `${sha256} ${size} ${s.mtimeNs} ${s.ctimeNs} ${s.dev} ${s.ino} ${name}\n`;
});
writeFileSync(join(models, ".verified"), stamp.join(""));
copyFileSync(process.env.PEBBLENOOK_FAKE_ENGINE, join(models, "runtime", "llama-server"));
statSync(join(models, "runtime", "llama-server"));

// Two pictures the engine describes, and one whose file is no picture at all.
mkdirSync(join(library, "items"), { recursive: true });
mkdirSync(join(library, "assets"), { recursive: true });
const pictures = [
  ["20240501-090000-harbour", "Harbour at dusk", "harbour.png", writePng(40, 30, Buffer.alloc(40 * 30 * 4, 0x80))],
  ["20240502-090000-meadow", "Meadow", "meadow.png", writePng(30, 40, Buffer.alloc(30 * 40 * 4, 0x40))],
  ["20240503-090000-broken-scan", "Broken scan", "broken-scan.png", Buffer.from("not a picture at all")],
];
for (const [id, title, file, bytes] of pictures) {
  writeFileSync(join(library, "assets", file), bytes);
  const created = `${id.slice(0, 4)}-${id.slice(4, 6)}-${id.slice(6, 8)}T09:00:00Z`;
  writeFileSync(
    join(library, "items", `${id}.md`),
    `---\nkind: image\ntitle: "${title}"\nimage: "assets/${file}"\ncreated: ${created}\n---\n`,
  );
}
chooseLibraryBefore();
const described = (id) => /^description: /m.test(readFileSync(join(library, "items", `${id}.md`), "utf8"));

const { step, finish } = stepsThatGoOn();
let t;
const cardOf = (name) =>
  t.run(
    `const h = [...document.querySelectorAll("h4")].find((e) => e.textContent.trim() === arguments[0]);
     const c = h && h.closest("[data-state]");
     return c ? { state: c.dataset.state, text: c.innerText, buttons: [...c.querySelectorAll("button")].map((b) => b.textContent.trim()) } : null;`,
    name,
  );
async function openAiSettings() {
  await openLibrary(t);
  await t.trackTransitions();
  const gotIt = await t.waitForXPath(`//button[normalize-space()="Got it"]`, 2000).catch(() => null);
  if (gotIt) await t.click(gotIt);
  await t.click(await t.waitFor('button[aria-label="Settings (Ctrl+,)"]'));
  await t.click(await t.waitForXPath(`//button[normalize-space()="AI"]`));
  await t.waitForXPath(`//h2[normalize-space()="AI"]`);
}

await finish(
  () => t,
  "ai_given_up_failure.png",
  async () => {
    t = await startSession();
    await step("the pictures are described at the start, but for the one that is no picture", async () => {
      await openAiSettings();
      await until("two descriptions", () => described(pictures[0][0]) && described(pictures[1][0]), 120000);
      const card = await until("the card to count the picture given up on", async () => {
        const c = await cardOf("Qwen3-VL 2B");
        return c && /could not be described/.test(c.text) ? c : null;
      });
      assert.notEqual(card.state, "error", card.text);
      assert.match(card.text, /1 picture could not be described: Broken scan/);
      assert.ok(!described(pictures[2][0]));
    });
    await t.close();

    t = await startSession();
    await step("after a restart the card still counts it and offers Try again", async () => {
      await openAiSettings();
      const card = await until("the vision card", async () => {
        const c = await cardOf("Qwen3-VL 2B");
        return c && /could not be described/.test(c.text) ? c : null;
      });
      assert.equal(card.state, "ready");
      assert.match(card.text, /On, asleep until needed · a small vision model by Qwen, 1\.6 GB/);
      assert.match(card.text, /1 picture could not be described: Broken scan/);
      assert.deepEqual(card.buttons, ["Try again", "Turn off"]);
      await t.run(`[...document.querySelectorAll("h4")].find((e) => e.textContent.trim() === "Qwen3-VL 2B").scrollIntoView({ block: "center" });`);
      await t.quiet();
      await t.screenshot("ai-settings-given-up-after-restart.png");
    });
  },
);
