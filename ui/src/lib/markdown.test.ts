import { afterEach, describe, expect, it } from "vitest";
import { setLibraryRoot } from "./library-root";
import { renderArticle, renderNote } from "./markdown";

afterEach(() => setLibraryRoot(""));

const both = [
  ["renderNote", renderNote],
  ["renderArticle", renderArticle],
] as const;

describe.each(both)("%s: untrusted Markdown", (_name, render) => {
  it.each([
    ["<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"],
    ["hi <img src=x onerror=alert(1)> there", "hi &lt;img src=x onerror=alert(1)&gt; there"],
    ['<a href="javascript:x">y</a>', "&lt;a href=&quot;javascript:x&quot;&gt;y&lt;/a&gt;"],
    ["<div>\n<iframe src=//evil></iframe>\n</div>", "&lt;div&gt;"],
  ])("raw HTML %j is shown as text", (md, expected) => {
    const html = render(md);
    expect(html).toContain(expected);
    expect(html).not.toMatch(/<(script|img src=x|iframe|div)/);
  });

  it.each([
    ["[x](javascript:alert(1))", 'href="#"'],
    ["[x](<JAVA\tSCRIPT:alert(1)>)", 'href="#"'],
    ["[x](data:text/html,hi)", 'href="#"'],
    ["[x](mailto:me@example.com)", 'href="mailto:me@example.com"'],
    ["[x](https://example.com/a)", 'href="https://example.com/a"'],
    ["[x](other/page)", 'href="other/page"'],
    ["<https://example.com/auto>", 'href="https://example.com/auto"'],
  ])("link %j keeps only a safe target", (md, expected) => {
    expect(render(md)).toContain(expected);
  });

  it("keeps a link target holding a double quote inside its attribute", () => {
    const html = render('[x](<https://e.com/a"onmouseover="alert(1)>)');
    expect(html).toContain('href="https://e.com/a&quot;onmouseover=&quot;alert(1)"');
    const doc = new DOMParser().parseFromString(html, "text/html");
    const a = doc.querySelector("a")!;
    expect(a.getAttributeNames()).toEqual(["href"]);
  });

  it("drops pictures with a script or mail target", () => {
    expect(render("![a](javascript:alert(1))")).not.toContain("<img");
    expect(render("![a](mailto:me@example.com)")).not.toContain("<img");
  });

  it("marks remaining pictures as lazy and without referrer", () => {
    const html = render('![a "b"](https://e.com/p.png "t")');
    expect(html).toContain('<img src="https://e.com/p.png" alt="a &quot;b&quot;" title="t" referrerpolicy="no-referrer" loading="lazy">');
  });
});

describe("renderNote", () => {
  it.each([
    ["==a==", "<mark>a</mark>"],
    ["x ==two words== y", "x <mark>two words</mark> y"],
    ["==**bold**==", "<mark><strong>bold</strong></mark>"],
    ["==[l](https://e.com)==", '<mark><a href="https://e.com">l</a></mark>'],
    ["== a==", "== a=="],
    ["==a ==", "==a =="],
    ["====", "===="],
  ])("highlight %j", (md, expected) => {
    expect(renderNote(md)).toContain(expected);
  });

  it("keeps single line breaks", () => {
    expect(renderNote("a\nb")).toContain("a<br>b");
    expect(renderArticle("a\nb")).not.toContain("<br>");
  });

  it("numbers task boxes in document order on every render", () => {
    const md = "- [ ] one\n- [x] two\n\ntext\n\n1. [ ] three";
    for (let i = 0; i < 2; i++) {
      const doc = new DOMParser().parseFromString(renderNote(md), "text/html");
      const boxes = [...doc.querySelectorAll("span.task")];
      expect(boxes.map((b) => [b.getAttribute("data-task"), b.getAttribute("aria-checked"), b.getAttribute("role")])).toEqual([
        ["0", "false", "checkbox"],
        ["1", "true", "checkbox"],
        ["2", "false", "checkbox"],
      ]);
    }
  });

  it("shows the library's own pictures and drops the rest", () => {
    setLibraryRoot("/lib");
    const html = renderNote("![a](assets/p.png) ![b](assets/../x.png) ![c](C:\\x.png) ![d](.hidden)");
    expect(html).toContain('src="asset://localhost/%2Flib%2Fassets%2Fp.png"');
    expect((html.match(/<img/g) ?? []).length).toBe(1);
  });
});

describe("renderArticle", () => {
  it("keeps web pictures only", () => {
    setLibraryRoot("/lib");
    const html = renderArticle("![a](assets/p.png)\n\n![b](https://e.com/b.png)");
    expect(html).not.toContain("asset://");
    expect(html).toContain('src="https://e.com/b.png"');
  });
});
