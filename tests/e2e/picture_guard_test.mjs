// The window and the local network: cards whose picture addresses point at a loopback server
// (as an address literal and as "localhost") make the window send that server nothing, while
// the library's own pictures still show.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { library, openLibrary, seedLibrary, sleep, startSession, steps, until } from "./harness.mjs";

const fixture = fileURLToPath(new URL("./picture_guard_library", import.meta.url));
const OWN = "20240401-090000-own-picture";
const LITERAL = "20240402-090000-loopback-literal";
const NAME = "20240403-090000-loopback-name";

// A picture server on the local network, as a saved page could name one.
const requests = [];
const server = createServer((req, res) => {
  requests.push(`${req.method} ${req.headers.host}${req.url}`);
  res.writeHead(200, { "content-type": "image/png" }).end();
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const { port } = server.address();

seedLibrary(fixture);
const bookmark = (id, title, imageUrl, day) =>
  writeFileSync(
    join(library, "items", `${id}.md`),
    `---\nkind: bookmark\nurl: "https://example.com/${id}"\ntitle: "${title}"\nimage_url: "${imageUrl}"\n` +
      `created: 2024-04-0${day}T09:00:00Z\n---\n`,
  );
bookmark(LITERAL, "Picture at a loopback address", `http://127.0.0.1:${port}/literal.png`, 2);
bookmark(NAME, "Picture at localhost", `http://localhost:${port}/name.png`, 3);

const { step } = steps();
let t;
let failed = false;
const pictures = () =>
  t.run(`return [...document.querySelectorAll("button[data-id]")].map((b) => {
    const img = b.querySelector("img");
    return { id: b.dataset.id, picture: b.hasAttribute("data-img"), loaded: !!img && img.complete && img.naturalWidth > 0 };
  });`);

try {
  t = await startSession();
  await step("the grid shows the three cards", async () => {
    await openLibrary(t);
    await until("three cards", async () => ((await pictures()).length >= 3 ? true : false));
    const gotIt = await t.waitForXPath(`//button[normalize-space()="Got it"]`, 2000).catch(() => null);
    if (gotIt) await t.click(gotIt);
  });

  await step("the library's own picture shows", async () => {
    await until("the own picture to load", async () => (await pictures()).find((p) => p.id === OWN)?.loaded);
  });

  await step("the cards ask for the loopback pictures and the server hears nothing", async () => {
    // The page does show these cards with their pictures: the refusal is the window's.
    const byId = Object.fromEntries((await pictures()).map((p) => [p.id, p]));
    assert.equal(byId[LITERAL]?.picture, true);
    assert.equal(byId[NAME]?.picture, true);
    await sleep(2000);
    assert.deepEqual(requests, []);
    await t.screenshot("picture-guard.png");
  });
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  await t?.close();
  server.close();
}
process.exit(failed ? 1 : 0);
