// Every font stack that names a shipped (Latin-only) face names the system's CJK face right after
// it, so Japanese never falls to whatever face the machine picks first, or to boxes.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

const css = ["tokens.css", "themes.css"].map((f) => readFileSync(join(__dirname, f), "utf8")).join("\n");
const stacks = [...css.matchAll(/(?:--font-(?:sans|serif)|font-family):\s*([^;]*(?:Inter|Figtree|EB Garamond) Variable[^;]*);/g)].map(
  (m) => m[1],
);

describe("font stacks", () => {
  it("name the CJK face after the shipped one", () => {
    expect(stacks.length).toBeGreaterThan(10);
    for (const stack of stacks) expect(stack).toMatch(/Variable", var\(--font-cjk(-serif)?\),/);
    expect(css).toMatch(/--font-cjk: "Noto Sans CJK JP"/);
  });
});
