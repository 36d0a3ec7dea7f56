// Gates for every link and picture target that Markdown or an item hands to the page.

export function escapeHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

// Browsers drop control characters and spaces inside a scheme ("java\tscript:"), so the test does too.
// eslint-disable-next-line no-control-regex -- the control characters are exactly what this removes
const IGNORED = /[\u0000-\u0020\u007f-\u009f]/g;
const SCHEME = /^([a-zA-Z][a-zA-Z0-9+.-]*):/;

/**
 * A link keeps http, https and mailto targets and relative ones; anything else becomes "#".
 * A picture keeps only http and https targets; anything else becomes empty.
 */
export function safeHref(target: string, use: "link" | "picture" = "link"): string {
  const m = SCHEME.exec(target.replace(IGNORED, ""));
  if (!m) return use === "link" ? target : "";
  const scheme = m[1].toLowerCase();
  if (scheme === "http" || scheme === "https") return target;
  if (use === "link") return scheme === "mailto" ? target : "#";
  return "";
}
