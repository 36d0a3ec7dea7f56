import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import de from "../locales/de";
import { englishTexts } from "../locales/en";
import es from "../locales/es";
import fr from "../locales/fr";
import ja from "../locales/ja";
import pt from "../locales/pt";
import { englishPlurals, setActiveLanguage, t, type LocaleTable } from "./i18n";

const tables: [string, LocaleTable][] = [
  ["de", de],
  ["es", es],
  ["fr", fr],
  ["ja", ja],
  ["pt", pt],
];

const formsOf = (entry: LocaleTable[string] | undefined) =>
  (typeof entry === "string" ? [entry] : Object.values(entry ?? {})).map((f) => f ?? "");
const placeholders = (s: string) => [...s.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
const countingTexts = Object.entries(englishPlurals)
  .filter(([, v]) => typeof v !== "string")
  .map(([k]) => k);

describe.each(tables)("locale %s", (code, table) => {
  it("has every English text and nothing else", () => {
    expect(Object.keys(table).sort()).toEqual([...englishTexts].sort());
  });

  it("keeps the placeholders of every text in every form", () => {
    for (const key of englishTexts) {
      const entry = table[key];
      const forms = typeof entry === "string" ? [entry] : Object.values(entry ?? {});
      for (const form of forms) expect(placeholders(form ?? ""), `${code}: ${key}`).toEqual(placeholders(key));
    }
  });

  it("has no doubled, leading or trailing spaces the English text lacks", () => {
    const stray: string[] = [];
    for (const key of englishTexts) {
      for (const form of formsOf(table[key])) {
        if (/ {2}/.test(form) && !/ {2}/.test(key)) stray.push(`doubled: ${form}`);
        if (/^\s/.test(form) !== /^\s/.test(key) || /\s$/.test(form) !== /\s$/.test(key)) stray.push(`edge: ${form}`);
      }
    }
    expect(stray).toEqual([]);
  });

  it("names no other desktop", () => {
    const shown = englishTexts.flatMap((key) => formsOf(table[key]));
    expect(shown.filter((text) => text.includes("Windows"))).toEqual([]);
  });

  it("has one and other forms for counting texts, except in Japanese", () => {
    for (const key of countingTexts) {
      const entry = table[key];
      if (code === "ja") expect(typeof entry, key).toBe("string");
      else expect(entry, key).toEqual({ one: expect.any(String), other: expect.any(String) });
    }
  });
});

describe("the Spanish table", () => {
  it("highlights with resaltar: subrayar means to underline", () => {
    const texts = englishTexts.filter((key) => /highlight/i.test(key)).flatMap((key) => formsOf(es[key]));
    expect(texts.filter((text) => /subray/i.test(text))).toEqual([]);
    expect(es["Highlight"]).toBe("Resaltar");
  });
});

describe("the English table", () => {
  it("shows the Linux meaning of texts written for another desktop", () => {
    setActiveLanguage("en");
    expect(englishTexts.map((key) => t(key)).filter((text) => text.includes("Windows"))).toEqual([]);
    expect(t("Start with Windows")).toBe("Start at login");
    expect(t("Same as Windows")).toBe("Same as the system");
  });

  it("has no duplicates and holds every counting text", () => {
    expect(new Set(englishTexts).size).toBe(englishTexts.length);
    for (const key of countingTexts) expect(englishTexts).toContain(key);
  });

  it("holds every literal text the screens translate", () => {
    const files: string[] = [];
    const walk = (dir: string) => {
      for (const name of readdirSync(dir)) {
        const p = join(dir, name);
        if (statSync(p).isDirectory()) walk(p);
        else if (/\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name)) files.push(p);
      }
    };
    walk(join(__dirname, ".."));
    const missing = new Set<string>();
    for (const f of files) {
      const src = readFileSync(f, "utf8");
      for (const m of src.matchAll(/\bt(?:Parts|Nodes)?\(\s*(?:"((?:[^"\\]|\\.)*)"|'((?:[^'\\]|\\.)*)')/g)) {
        const text = m[1] !== undefined ? (JSON.parse(`"${m[1]}"`) as string) : m[2].replace(/\\(.)/g, "$1");
        if (!englishTexts.includes(text)) missing.add(`${f}: ${text}`);
      }
    }
    expect([...missing]).toEqual([]);
  });
});
