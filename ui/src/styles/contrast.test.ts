// Every theme's text colours against its own surfaces (the page and a card): body text, the
// secondary text (neutral-500, and neutral-400 where a dark look uses it) and the preview's ink
// reach WCAG AA for body text, 4.5:1.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

const css = readFileSync(join(__dirname, "themes.css"), "utf8");
const DARK = /glass"\]\[data-mode="dark"|blueprint|chalkboard|gruvbox/;

function luminance(hex: string): number {
  const h = hex.length === 4 ? [...hex.slice(1)].map((c) => c + c).join("") : hex.slice(1);
  const [r, g, b] = [0, 2, 4].map((i) => {
    const c = parseInt(h.slice(i, i + 2), 16) / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}
export function contrast(a: string, b: string): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

const themes = [...css.matchAll(/(\[data-theme[^{]*)\{([^}]*)\}/g)]
  .map(([, selector, body]) => ({
    name: selector.trim().split("\n")[0].replace(/,$/, ""),
    dark: DARK.test(selector),
    vars: Object.fromEntries([...body.matchAll(/--([\w-]+):\s*(#[0-9a-fA-F]{3,6});/g)].map((m) => [m[1], m[2]])),
  }))
  .filter((th) => th.vars["pv-page"]);

describe("theme text contrast", () => {
  it("reads every theme", () => {
    expect(themes.map((th) => th.name)).toEqual(expect.arrayContaining(['[data-theme="chalkboard"]', '[data-theme="kraft"]']));
    expect(themes.length).toBeGreaterThanOrEqual(9);
  });

  it("computes the WCAG ratio", () => {
    expect(contrast("#000", "#fff")).toBeCloseTo(21, 5);
    expect(contrast("#767676", "#ffffff")).toBeCloseTo(4.54, 2);
  });

  it.each(themes)("$name: text tokens reach 4.5:1 on the page and on a card", ({ dark, vars }) => {
    const text = dark
      ? ["color-neutral-50", "color-neutral-400", "color-neutral-500", "pv-ink"]
      : ["color-neutral-900", "color-neutral-500", "pv-ink"];
    const low: string[] = [];
    for (const token of text.filter((tk) => vars[tk]))
      for (const surface of ["pv-page", "pv-card"].filter((s) => vars[s])) {
        const ratio = contrast(vars[token], vars[surface]);
        if (ratio < 4.5) low.push(`${token} ${vars[token]} on ${surface} ${vars[surface]}: ${ratio.toFixed(2)}:1`);
      }
    expect(low).toEqual([]);
  });
});
