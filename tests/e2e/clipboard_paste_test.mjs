// Pasting what the page itself is not handed: a PNG put on the X clipboard by a tool, then a file
// copied as a file list, each pasted with Ctrl+V into the library and saved as a picture item; then
// a list of files of which only the picture is taken, the rest named in one toast with the reason.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { chooseLibraryBefore, library, openLibrary, startSession, steps, until } from "./harness.mjs";
import { writePng } from "./png.mjs";

const ownPicture = fileURLToPath(new URL("./picture_guard_library/assets/own-picture.png", import.meta.url));
const ocrPicture = fileURLToPath(new URL("../fixtures/ocr/two_lines.png", import.meta.url));
mkdirSync(join(library, "items"), { recursive: true });
chooseLibraryBefore();

/** Offers the bytes on the clipboard as one type; xclip serves them until the next owner. */
function offer(type, bytes) {
  const xclip = spawn("xclip", ["-selection", "clipboard", "-t", type, "-i"], { stdio: ["pipe", "ignore", "inherit"] });
  xclip.stdin.end(bytes);
  return new Promise((resolve, reject) => {
    xclip.on("error", reject);
    // xclip leaves a child behind serving the selection and exits once it owns the clipboard.
    xclip.on("exit", (code) => (code === 0 ? resolve() : reject(new Error(`xclip exited with ${code}`))));
  });
}

const pictureItems = () =>
  readdirSync(join(library, "items"))
    .filter((f) => f.endsWith(".md"))
    .filter((f) => /^kind: image$/m.test(readFileSync(join(library, "items", f), "utf8")));

const { step } = steps();
let t;
let failed = false;

async function paste() {
  // The library's own page has the focus, no text field.
  await t.run(`document.activeElement?.blur();`);
  await t.keys("\uE009", "v");
}

try {
  t = await startSession();
  await step("the library is open", async () => {
    await openLibrary(t);
    const gotIt = await t.waitForXPath(`//button[normalize-space()="Got it"]`, 2000).catch(() => null);
    if (gotIt) await t.click(gotIt);
    assert.deepEqual(pictureItems(), []);
  });

  await step("a PNG on the clipboard is saved as a picture", async () => {
    await offer("image/png", readFileSync(ownPicture));
    await paste();
    const items = await until("a picture item", () => (pictureItems().length === 1 ? pictureItems() : false), 30000);
    await until("its card", () => t.run(`return !!document.querySelector('button[data-kind="image"]');`), 30000);
    assert.equal(items.length, 1);
    // A frame drawn with the new card, for the screenshot.
    await t.runAsync(`const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(null)));`);
    await t.screenshot("clipboard-paste-picture.png");
  });

  await step("a file copied as a file list is saved as a picture", async () => {
    const dir = mkdtempSync(join(tmpdir(), "pebblenook-paste-"));
    const file = join(dir, "two lines.png");
    copyFileSync(ocrPicture, file);
    await offer("text/uri-list", `file://${encodeURI(file)}\r\n`);
    await paste();
    await until("a second picture item", () => pictureItems().length === 2, 30000);
    const saved = pictureItems()
      .map((f) => readFileSync(join(library, "items", f), "utf8"))
      .find((text) => /title: "?two lines"?/.test(text));
    assert.ok(saved, "the file's name is the new item's title");
  });

  await step("of a copied list, what is not a picture is named in one toast, nothing opened", async () => {
    const dir = mkdtempSync(join(tmpdir(), "pebblenook-paste-"));
    const pixels = Buffer.alloc(64 * 48 * 4);
    for (let i = 0; i < pixels.length; i += 4) pixels.set([(i / 4) % 64 * 4, Math.floor(i / 256) * 5, 200, 255], i);
    writeFileSync(join(dir, "kept.png"), writePng(64, 48, pixels));
    writeFileSync(join(dir, "notes.txt"), "plain words");
    mkdirSync(join(dir, "x.png"));
    assert.equal(spawnSync("mkfifo", [join(dir, "pipe.png")]).status, 0);
    const entries = ["kept.png", "notes.txt", "x.png", "pipe.png"].map((name) => `file://${encodeURI(join(dir, name))}`);
    await offer("text/uri-list", [...entries, "file:///dev/zero"].join("\r\n"));
    await paste();
    await until("a third picture item", () => pictureItems().length === 3, 30000);
    const toast = await until(
      "the toast naming what was not pasted",
      async () => {
        const text = await t.run(`return document.querySelector('[role="alert"]')?.textContent ?? "";`);
        return text.includes("Not pasted") ? text : false;
      },
      30000,
    );
    assert.match(toast, /notes\.txt: Only pictures and PDFs can be pasted\./);
    assert.match(toast, /x\.png, pipe\.png, zero: Only files can be pasted, not folders, devices or pipes\./);
    // The toast held where its entrance ends, for the screenshot.
    await until("the toast in place", () =>
      t.run(`const el = document.querySelector('[role="alert"]');
        const entering = el?.getAnimations().filter((a) => a.animationName === "toast-in") ?? [];
        if (!el || entering.some((a) => a.playState !== "finished")) return false;
        el.getAnimations().forEach((a) => a.pause());
        return true;`),
    );
    await t.screenshot("clipboard-paste-not-pasted.png");
  });
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  await t?.close();
}
process.exit(failed ? 1 : 0);
