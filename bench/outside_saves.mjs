// Another program saving a note while the window writes it: a second process saves the note every
// BENCH_PACE_MS ms (default 5) the way editors and sync clients save (the whole text written to a
// sibling and renamed over the note), each save putting its number on the note's last line, and
// reads the note before each save: a number below its last save's is a save that a write of the
// program overwrote. Meanwhile the page sends, through its command channel, first ticks of box 0
// (toggle_task), then renames of the note (update_item with the title it was made on), until the
// other program has saved BENCH_SAVES times (default 240) in each. Prints one JSON line per phase.
// Run through bench/outside_saves.sh (own X server, session bus and network namespace).
import { spawn } from "node:child_process";
import { mkdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const PACE = Number(process.env.BENCH_PACE_MS ?? 5);
const SAVES = Number(process.env.BENCH_SAVES ?? 240);

// The other program, run as `node outside_saves.mjs --editor NOTE`: saves SAVES times, then prints
// {made, overwritten} as JSON.
if (process.argv[2] === "--editor") {
  const note = process.argv[3];
  const pause = new Int32Array(new SharedArrayBuffer(4));
  let last = 0;
  let overwritten = 0;
  const check = (text) => {
    const at = text.lastIndexOf("saved ");
    if ((at < 0 ? -1 : parseInt(text.slice(at + 6), 10)) < last) overwritten++;
  };
  while (last < SAVES) {
    const text = readFileSync(note, "utf8");
    check(text);
    writeFileSync(`${note}.editor`, `${text.slice(0, text.lastIndexOf("saved "))}saved ${last + 1}\n`);
    renameSync(`${note}.editor`, note);
    last++;
    Atomics.wait(pause, 0, 0, PACE);
  }
  // A last look, once the program's writes under way have landed.
  Atomics.wait(pause, 0, 0, 500);
  check(readFileSync(note, "utf8"));
  process.stdout.write(JSON.stringify({ made: last, overwritten }));
  process.exit(0);
}

const { chooseLibraryBefore, library, openLibrary, startSession } = await import("../tests/e2e/harness.mjs");

const ID = "20240401-090000-outside-saves";
const note = join(library, "items", `${ID}.md`);
mkdirSync(join(library, "items"), { recursive: true });
writeFileSync(
  note,
  `---\nkind: note\ntitle: "Title 0"\ncreated: 2024-04-01T09:00:00Z\n---\n- [ ] box 0\n- [ ] box 1\n\nsaved 0\n`,
);
chooseLibraryBefore();

/** Runs the other program until it has saved SAVES times; answers its {made, overwritten}. */
function startEditor() {
  const child = spawn(process.execPath, [fileURLToPath(import.meta.url), "--editor", note], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  let out = "";
  child.stdout.on("data", (d) => (out += d));
  let running = true;
  const done = new Promise((resolve) => child.on("exit", () => ((running = false), resolve(JSON.parse(out)))));
  return { done, running: () => running };
}

// A batch of commands run in the page, one after another, each through the page's channel as the
// front end sends it. "toggle": ticks of box 0; "title": renames made on the title the page last
// knew (after a refusal it asks for the item, as the window does when told of the change).
const BATCH = `const [phase, id, count, first, done] = arguments;
  const call = async (cmd, args) => {
    const r = await window.webkit.messageHandlers.pebblenook.postMessage({ cmd, args });
    return typeof r === "string" ? JSON.parse(r) : r;
  };
  (async () => {
    const out = { commands: 0, written: 0, refused: {} };
    window.__title ??= "Title 0";
    for (let i = 0; i < count; i++) {
      let r;
      if (phase === "toggle") {
        r = await call("toggle_task", { id, index: 0 });
      } else {
        const next = "Title " + (first + i);
        r = await call("update_item", { id, patch: { title: next }, base: { title: window.__title } });
        window.__title = r.ok ? next : (await call("get_item", { id })).value.title;
      }
      out.commands++;
      if (r.ok) out.written++;
      else out.refused[r.error] = (out.refused[r.error] ?? 0) + 1;
    }
    return out;
  })().then(done, (e) => done({ threw: String(e) }));`;

const t = await startSession();
let failed = false;
try {
  await openLibrary(t);
  for (const phase of ["toggle", "title"]) {
    const editor = startEditor();
    const tally = { commands: 0, written: 0, refused: {} };
    while (editor.running()) {
      const batch = await t.runAsync(BATCH, phase, ID, 10, tally.commands + 1);
      if (batch.threw) throw new Error(batch.threw);
      tally.commands += batch.commands;
      tally.written += batch.written;
      for (const [error, n] of Object.entries(batch.refused)) tally.refused[error] = (tally.refused[error] ?? 0) + n;
    }
    const { made, overwritten } = await editor.done;
    console.log(
      JSON.stringify({
        bench: "outside_saves",
        phase,
        pace_ms: PACE,
        loadavg: readFileSync("/proc/loadavg", "utf8").split(" ")[0],
        outside_saves: made,
        overwritten,
        ...tally,
      }),
    );
  }
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  await t.close();
}
process.exit(failed ? 1 : 0);
