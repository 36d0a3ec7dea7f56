// Character references in a note's text ("&copy;", "&#169;", "&#xA9;") shown as the characters
// they stand for. The rendered note leaves every reference marked keeps ("&", then "#" and digits,
// "#x" and hex digits, or word characters, then ";") for the page to decode: the editor decodes the
// same ones the same way, so "&copy;" reads as "©" and is never written back as "&amp;copy;".
// Code spans keep theirs literally: their text never reaches this tokenizer.
import { Extension, type JSONContent } from "@tiptap/core";

const REFERENCE = /^&(?:#\d{1,7}|#[xX][0-9a-fA-F]{1,6}|\w+);/;

let decoder: HTMLTextAreaElement | null = null;

/** What the page shows for one reference; the reference itself when it names nothing. */
export function decodeReference(reference: string): string {
  decoder ??= document.createElement("textarea");
  decoder.innerHTML = reference;
  return decoder.value;
}

export const HtmlEntity = Extension.create({
  name: "htmlEntity",
  markdownTokenizer: {
    name: "htmlEntity",
    level: "inline",
    start: (src: string) => src.indexOf("&"),
    tokenize(src, tokens) {
      const reference = REFERENCE.exec(src)?.[0];
      if (!reference) return undefined;
      const text = decodeReference(reference);
      if (text === reference) return undefined;
      // Alone in its paragraph it is an ordinary text token: a paragraph of just "&nbsp;" is how
      // the editor keeps an empty line.
      if (!tokens.length && reference === src) return { type: "text", raw: reference, text };
      return { type: "htmlEntity", raw: reference, text };
    },
  },
  parseMarkdown: (token): JSONContent => ({ type: "text", text: token.text ?? "" }),
});
