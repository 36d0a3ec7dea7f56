import { afterEach, describe, expect, it } from "vitest";
import de from "../locales/de";
import fr from "../locales/fr";
import es from "../locales/es";
import {
  chooseLanguage,
  formatLocale,
  keyLabel,
  localeOf,
  nativeTexts,
  plainTexts,
  setActiveLanguage,
  storedLanguage,
  t,
  tParts,
} from "./i18n";

afterEach(() => {
  setActiveLanguage("en");
  localStorage.clear();
});

describe("choosing the language", () => {
  it.each([
    ["", ["pt-PT", "en-US"], "pt"],
    ["", ["zh-CN", "fr-CA"], "fr"],
    ["", ["zh-CN"], "en"],
    ["", [], "en"],
    ["it", ["de-AT"], "de"],
    ["ja", ["de-AT"], "ja"],
    ["", ["DE"], "de"],
  ])("stored %j with system %j → %j", (stored, system, expected) => {
    expect(chooseLanguage(stored, system)).toBe(expected);
  });

  it("formats Portuguese as Brazilian", () => {
    expect(localeOf("pt")).toBe("pt-BR");
    setActiveLanguage("pt");
    expect(formatLocale()).toBe("pt-BR");
  });

  it("ignores a stored code outside the six", () => {
    localStorage.setItem("language", "it");
    expect(storedLanguage()).toBe("");
    localStorage.setItem("language", "fr");
    expect(storedLanguage()).toBe("fr");
  });
});

describe("t", () => {
  it.each([
    ["de", 1, "1 Eintrag in den Papierkorb verschoben"],
    ["de", 0, "0 Einträge in den Papierkorb verschoben"],
    ["de", 2, "2 Einträge in den Papierkorb verschoben"],
    ["fr", 0, "0 élément mis à la corbeille"],
    ["fr", 1, "1 élément mis à la corbeille"],
    ["fr", 2, "2 éléments mis à la corbeille"],
    ["en", 0, "0 items moved to Trash"],
    ["en", 1, "1 item moved to Trash"],
  ])("%s, n = %d", (code, n, expected) => {
    setActiveLanguage(code, code === "de" ? de : code === "fr" ? fr : {});
    expect(t("{n} items moved to Trash", { n })).toBe(expected);
  });

  it("keeps the single form of a text that has no plural in English", () => {
    expect(t("{n} selected", { n: 1 })).toBe("1 selected");
    expect(t("{n} selected", { n: 3 })).toBe("3 selected");
    setActiveLanguage("es", es);
    expect(t("{n} selected", { n: 1 })).toBe("1 seleccionado");
    expect(t("{n} selected", { n: 3 })).toBe("3 seleccionados");
  });

  it("formats numbers with the locale's grouping", () => {
    expect(t("{n} items", { n: 1234 })).toBe("1,234 items");
    setActiveLanguage("de", de);
    expect(t("{n} items", { n: 1234 })).toBe("1.234 Einträge");
  });

  it("leaves placeholders without a value visible", () => {
    expect(t("Saved · {title}", {})).toBe("Saved · {title}");
    expect(t("#{from} is now #{to} · {n} items", { n: 2, from: "a" })).toBe("#a is now #{to} · 2 items");
  });

  it("uses the other form without a number and the English text when the form is missing", () => {
    expect(t("{n} items")).toBe("{n} items");
    setActiveLanguage("de", { "{n} items": { one: "{n} Ding" } });
    expect(t("{n} items", { n: 5 })).toBe("{n} items".replace("{n}", "5"));
    expect(t("Unknown text")).toBe("Unknown text");
  });

  it("answers the English of disambiguated keys", () => {
    expect(t("Tag (verb)")).toBe("Tag");
    expect(t("Restore (window)")).toBe("Restore");
  });

  it("tParts splits at placeholders and always takes the other form", () => {
    const el = { el: true };
    expect(tParts("{n} items", { n: el })).toEqual([el, " items"]);
    expect(tParts("Nothing matches “{query}”", { query: el })).toEqual(["Nothing matches “", el, "”"]);
    expect(tParts("#{from} is now #{to}", { from: el })).toEqual(["#", el, " is now #{to}"]);
  });
});

describe("keyLabel", () => {
  it.each([
    ["de", "Ctrl K", "Strg K"],
    ["de", "Ctrl+Shift+Delete", "Strg+Umschalt+Entf"],
    ["de", "Deleted Del", "Deleted Entf"],
    ["de", "Enter Esc", "Enter Esc"],
    ["fr", "Shift Space Enter Esc Del", "Maj Espace Entrée Échap Suppr"],
    ["fr", "Ctrl", "Ctrl"],
    ["es", "Shift+Enter Delete", "Mayús+Intro Supr"],
    ["pt", "Ctrl Shift Delete", "Ctrl Shift Delete"],
    ["ja", "Ctrl Space", "Ctrl Space"],
    ["en", "Ctrl Space", "Ctrl Space"],
  ])("%s: %j → %j", (code, text, expected) => {
    expect(keyLabel(text, code)).toBe(expected);
  });
});

describe("texts for the native side", () => {
  it("leave plural entries out", () => {
    setActiveLanguage("de", de);
    const texts = plainTexts();
    expect(texts["Open pebblenook"]).toBe("pebblenook öffnen");
    expect(texts["{n} items"]).toBeUndefined();
  });

  it("are an empty table in English, so an earlier language does not linger", () => {
    setActiveLanguage("fr", fr);
    expect(Object.keys(nativeTexts()).length).toBeGreaterThan(0);
    setActiveLanguage("en");
    expect(nativeTexts()).toEqual({});
  });
});
