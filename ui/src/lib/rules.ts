// The auto-tag rules editor's rules: which rows are kept, and how a row's sentence is cut into words
// and controls.
import type { Rule } from "./types";

export const RULE_FIELDS: { value: string; label: string }[] = [
  { value: "site", label: "the site" },
  { value: "url", label: "the link" },
  { value: "title", label: "the title" },
  { value: "text", label: "the text" },
];

export function blankRule(): Rule {
  return { field: "site", contains: "", tags: "" };
}

/** The rows worth saving, in order: both the text to look for and the tags non-blank. */
export function validRules(rows: Rule[]): Rule[] {
  return rows.filter((r) => r.contains.trim() !== "" && r.tags.trim() !== "");
}

/** The editor's rows for get_rules' answer: an empty list becomes one blank rule. */
export function editorRows(rules: Rule[]): Rule[] {
  return rules.length ? rules.map((r) => ({ ...r })) : [blankRule()];
}

/** Cuts a translated sentence's pieces (from `tParts`) into trimmed words and controls, dropping empty words. */
export function rowPieces<T>(parts: (string | T)[]): (string | T)[] {
  const out: (string | T)[] = [];
  for (const p of parts) {
    if (typeof p !== "string") out.push(p);
    else if (p.trim()) out.push(p.trim());
  }
  return out;
}
