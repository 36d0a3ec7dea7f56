import { Editor } from "@tiptap/core";
import { afterEach, describe, expect, it } from "vitest";
import { setLibraryRoot } from "../../lib/library-root";
import { noteExtensions } from "./extensions";

afterEach(() => setLibraryRoot(""));

function open(markdown: string) {
  return new Editor({ extensions: noteExtensions(""), content: markdown, contentType: "markdown" } as ConstructorParameters<
    typeof Editor
  >[0]);
}
const md = (e: Editor) => (e as Editor & { getMarkdown(): string }).getMarkdown().trim();

describe("note editor Markdown", () => {
  it.each([
    "# Title\n\n## Sub\n\n### Small",
    "**bold** *it* ~~gone~~ `code` ==marked==",
    "- [ ] open\n- [x] done",
    "- one\n- two",
    "> quoted",
    "[site](https://example.com)",
    "![pic](assets/p.png)",
    "```js\nlet a = 1;\n```",
    "---",
  ])("keeps %j as it was", (source) => {
    const e = open(source);
    expect(md(e)).toBe(source);
    e.destroy();
  });

  it("keeps a table", () => {
    const e = open("| a | b |\n| --- | --- |\n| 1 | 2 |");
    expect(md(e)).toContain("| a");
    expect(md(e)).toContain("| 1");
    e.destroy();
  });

  it("loads pictures through the asset gate but stores their link", () => {
    setLibraryRoot("/lib");
    const e = open("![p](assets/p.png)\n\n![x](javascript:alert(1))");
    const html = e.getHTML();
    expect(html).toContain('src="asset://localhost/%2Flib%2Fassets%2Fp.png"');
    expect(html).not.toContain("javascript:");
    expect(md(e)).toContain("![p](assets/p.png)");
    e.destroy();
  });

  it("refuses script links", () => {
    const e = open("[x](javascript:alert(1)) and [y](https://ok.example)");
    expect(e.getHTML()).not.toContain("javascript:");
    expect(e.getHTML()).toContain('href="https://ok.example"');
    e.destroy();
  });
});
