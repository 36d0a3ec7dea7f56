// The two Markdown renderers. Their HTML is inserted as markup, so raw HTML in the source is shown
// as text and every link or picture target passes a gate first.
import { Marked, type MarkedExtension, type TokenizerAndRendererExtension, type Tokens } from "marked";
import { assetSrc } from "./helpers";
import { escapeHtml, safeHref } from "./safeHref";

function titleAttr(title: string | null | undefined): string {
  return title ? ` title="${escapeHtml(title)}"` : "";
}

function pictureTag(src: string, alt: string, title: string | null | undefined): string {
  if (!src) return "";
  return `<img src="${escapeHtml(src)}" alt="${escapeHtml(alt)}"${titleAttr(title)} referrerpolicy="no-referrer" loading="lazy">`;
}

function commonRenderer(pictureGate: (href: string) => string): MarkedExtension["renderer"] {
  return {
    html({ text }: Tokens.HTML | Tokens.Tag) {
      return escapeHtml(text);
    },
    link(this: { parser: { parseInline(tokens: Tokens.Generic[]): string } }, { href, title, tokens }: Tokens.Link) {
      const inner = this.parser.parseInline(tokens);
      return `<a href="${escapeHtml(safeHref(href, "link"))}"${titleAttr(title)}>${inner}</a>`;
    },
    image({ href, title, text }: Tokens.Image) {
      return pictureTag(pictureGate(href), text, title);
    },
  } as MarkedExtension["renderer"];
}

/** "==text==" becomes a mark; the text may not start or end with white space. */
export const highlightSyntax: TokenizerAndRendererExtension = {
  name: "highlight",
  level: "inline",
  start(src: string) {
    const i = src.indexOf("==");
    return i < 0 ? undefined : i;
  },
  tokenizer(this: { lexer: { inlineTokens(src: string): Tokens.Generic[] } }, src: string) {
    const m = /^==(?!\s)([\s\S]*?[^\s])==/.exec(src);
    if (!m) return undefined;
    return { type: "highlight", raw: m[0], text: m[1], tokens: this.lexer.inlineTokens(m[1]) };
  },
  renderer(this: { parser: { parseInline(tokens: Tokens.Generic[]): string } }, token: Tokens.Generic) {
    return `<mark>${this.parser.parseInline(token.tokens ?? [])}</mark>`;
  },
};

const article = new Marked({
  gfm: true,
  breaks: false,
  async: false,
  renderer: commonRenderer((href) => safeHref(href, "picture")),
});

/** Article text for the reader: only web pictures survive. */
export function renderArticle(markdown: string): string {
  return article.parse(markdown ?? "") as string;
}

// Task boxes are numbered in document order per render; toggle_task gets that number.
let taskCounter = 0;

const note = new Marked({
  gfm: true,
  breaks: true,
  async: false,
  extensions: [highlightSyntax],
  renderer: {
    ...commonRenderer(assetSrc),
    checkbox({ checked }: Tokens.Checkbox) {
      const n = taskCounter++;
      return `<span class="task" role="checkbox" aria-checked="${checked ? "true" : "false"}" data-task="${n}"></span>`;
    },
  } as MarkedExtension["renderer"],
});

/** Notes and quotes: "==" highlights, numbered task boxes, the library's own pictures. */
export function renderNote(markdown: string): string {
  taskCounter = 0;
  return note.parse(markdown ?? "") as string;
}
