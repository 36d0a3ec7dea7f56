// Every text the native side writes for the user, found in its sources, has its entry in the
// locale tables (and so in all six languages: locales.test.ts checks the tables against each
// other). A text with a variable part is written with a named placeholder ("({reason})", filled by
// fmt's named arguments), which is how the window finds its translation.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";
import de from "../locales/de";
import { englishTexts } from "../locales/en";
import es from "../locales/es";
import fr from "../locales/fr";
import ja from "../locales/ja";
import pt from "../locales/pt";
import { setActiveLanguage, tMessage } from "./i18n";

const SOURCES = join(__dirname, "../../../src");

/** The string literals of a C++ source (adjacent ones joined, as the compiler does), comments left out. */
function literals(source: string): { text: string }[] {
  const out: { text: string }[] = [];
  let i = 0;
  let pending: { text: string } | null = null;
  while (i < source.length) {
    const c = source[i];
    if (c === "/" && source[i + 1] === "/") {
      i = source.indexOf("\n", i);
      if (i < 0) break;
    } else if (c === "/" && source[i + 1] === "*") {
      i = source.indexOf("*/", i + 2) + 2;
      if (i < 2) break;
    } else if (c === "'") {
      // A character literal ('"' among them), else a digit separator.
      const char = /^'(\\.|[^'\\])'/.exec(source.slice(i, i + 4));
      i += char ? char[0].length : 1;
    } else if (c === "R" && source[i + 1] === '"' && !/\w/.test(source[i - 1] ?? "")) {
      const open = source.indexOf("(", i);
      const delim = ")" + source.slice(i + 2, open) + '"';
      const end = source.indexOf(delim, open);
      i = end + delim.length;
      pending = null;
    } else if (c === '"') {
      let j = i + 1;
      let text = "";
      while (j < source.length && source[j] !== '"') {
        if (source[j] === "\\") {
          const e = source[j + 1];
          text += e === "n" ? "\n" : e === "t" ? "\t" : e;
          j += 2;
        } else text += source[j++];
      }
      if (pending) pending.text += text;
      else {
        pending = { text };
        out.push(pending);
      }
      i = j + 1;
      // Only white space between two literals joins them.
      const next = source.slice(i).search(/\S/);
      if (next < 0 || source[i + next] !== '"') pending = null;
    } else i++;
  }
  return out;
}

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) return sourceFiles(p);
    return /\.(cpp|h)$/.test(name) ? [p] : [];
  });
}

const sql = /^(SELECT|INSERT|UPDATE|DELETE|CREATE|DROP|PRAGMA|ORDER BY|AND|OR|CAST|WITH|WHERE|FROM|LIMIT)\b/;

/** Lower-case texts that reach the window all the same (a restore's toast, the panel's open action). */
const ALSO_SHOWN = new Set([
  "invalid Zip archive: {detail}",
  "unsupported Zip archive: {detail}",
  "i/o error",
  "this item has no file",
  "only PDF attachments can be opened",
]);

/** Sentences in the sources that never reach the window, each with the reason. */
const NOT_SHOWN: [RegExp, string][] = [
  [/^(Summarize this article|Describe this image)/, "asks the local model; its answer is what the window shows"],
  [/^(Post by |Video by|Enjoy the videos and music you love$)/, "written into or read from saved items, not the window's text"],
  [/^(Added on|SQLite format 3|Not charging)$/, "read from files and the system, never shown"],
  [/^PDF not downloaded /, "a line of the program's log"],
  [/^Couldn't install the update: $/, "the lead the Updates card replaces by its own line, showing the cause after it"],
  [/^Last (week|month|year)$/, "a date phrase of the query language, matched and never shown"],
  [/^Test library$/, "the end-to-end tests' library, named only when they set BRIGHTFOLD_LIBRARY"],
  [/^PEBBLENOOK_\w+ is set by the build$/, "a check when the program is built"],
  [
    /^(Command \{\} not found|Query returned no rows|Invalid column (type|index|name)|JPEG: no picture to encode)/,
    "a fault of the program's own code, not of anything the user did",
  ],
  [
    /^(Could not find EOCD|Compression method not supported|Password required to decrypt file|Invalid checksum)$/,
    'the zip reader\'s own detail inside its "invalid Zip archive" text, which the backup format fixes',
  ],
];

/** The texts the native side writes for the user: its own sentences, and the update's error texts. */
function windowTexts(): Map<string, string> {
  const found = new Map<string, string>();
  for (const file of sourceFiles(SOURCES)) {
    const where = relative(SOURCES, file);
    const source = readFileSync(file, "utf8");
    // What the native side shows itself (tray, dialogs) through the table the window sends it.
    for (const m of source.matchAll(/\btranslate\(\s*(?:saving \? )?"([^"\\]*)"(?: : "([^"\\]*)")?/g))
      for (const text of [m[1], m[2]]) if (text !== undefined && !found.has(text)) found.set(text, where);
    for (const { text } of literals(source)) {
      const sentence = /^[A-Z]/.test(text) && /[a-z]{2,} [a-z]{2,}/.test(text) && !sql.test(text);
      // The update's own error texts are lower-case; the Updates card shows them.
      const updateError = where.startsWith("update/") && /^the (update|release|running|signature)\b/.test(text);
      if ((sentence || updateError || ALSO_SHOWN.has(text)) && !NOT_SHOWN.some(([re]) => re.test(text)) && !found.has(text))
        found.set(text, where);
    }
  }
  return found;
}

describe("the native side's texts", () => {
  it("finds sentences, joined literals and named placeholders, and skips comments and characters", () => {
    const src = `// "Not this one."\nconst char q = '"'; return make_error(fmt::format("The engine stopped ({reason}). "\n  "Try again.", x));`;
    expect(literals(src).map((l) => l.text)).toEqual(["The engine stopped ({reason}). Try again."]);
  });

  it("has an entry for every text that can reach the window", () => {
    const texts = windowTexts();
    // The scan finds what the window shows: texts of every kind, not a few by chance.
    for (const known of [
      "The download didn't start ({reason}). Check your connection and try again.",
      "the update signature does not match",
      "Choose the folder with the folder picker first.",
    ])
      expect(texts.has(known), known).toBe(true);
    for (const text of ALSO_SHOWN) expect(texts.has(text), `${text} is no longer in the sources`).toBe(true);
    const missing = [...texts].filter(([text]) => !englishTexts.includes(text)).map(([text, where]) => `${where}: ${text}`);
    expect(missing).toEqual([]);
  });

  it("finds the translation of a text filled in by the native side", async () => {
    const fr = (await import("../locales/fr")).default;
    setActiveLanguage("fr", fr);
    expect(tMessage("The download didn't start (Couldn't resolve host name). Check your connection and try again.")).toBe(
      "Le téléchargement n'a pas démarré (Couldn't resolve host name). Vérifiez votre connexion et réessayez.",
    );
    expect(tMessage("The engine stopped while starting (signal: 9). Details are in /tmp/engine.log.")).toBe(
      "Le moteur s'est arrêté au démarrage (signal: 9). Les détails sont dans /tmp/engine.log.",
    );
    expect(tMessage("The engine was stopped.")).toBe("Le moteur a été arrêté.");
    // Not a text of the program: as it came.
    expect(tMessage("disk full (os error 28)")).toBe("disk full (os error 28)");
    setActiveLanguage("en");
    expect(tMessage("The download stopped (timed out). Try again.")).toBe("The download stopped (timed out). Try again.");
  });

  it("reads each common network and disk failure as a sentence of its own in every language", () => {
    // The sentences that stand for the HTTP client's and the system's own English.
    const sentences = literals(readFileSync(join(SOURCES, "web/http_errors.cpp"), "utf8"))
      .map((l) => l.text)
      .filter((text) => /^[A-Z].* /.test(text));
    expect(sentences).toHaveLength(6);
    for (const sentence of sentences) expect(englishTexts, sentence).toContain(sentence);
    for (const [code, table] of Object.entries({ de, es, fr, ja, pt })) {
      setActiveLanguage(code, table);
      for (const sentence of sentences) {
        const shown = tMessage(sentence);
        expect(shown, `${code}: ${sentence}`).not.toBe(sentence);
        expect(shown, `${code}: ${sentence}`).toBe(table[sentence]);
      }
    }
    setActiveLanguage("en");
    for (const sentence of sentences) expect(tMessage(sentence)).toBe(sentence);
  });
});
