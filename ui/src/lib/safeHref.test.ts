import { describe, expect, it } from "vitest";
import { escapeHtml, safeHref } from "./safeHref";

describe("safeHref", () => {
  it.each([
    // target, as link, as picture
    ["https://example.com/a?b=c", "https://example.com/a?b=c", "https://example.com/a?b=c"],
    ["HTTP://EXAMPLE.COM", "HTTP://EXAMPLE.COM", "HTTP://EXAMPLE.COM"],
    ["mailto:me@example.com", "mailto:me@example.com", ""],
    ["javascript:alert(1)", "#", ""],
    ["JavaScript:alert(1)", "#", ""],
    ["java\tscript:alert(1)", "#", ""],
    [" \u0001javascript:alert(1)", "#", ""],
    ["java\u0085script:alert(1)", "#", ""],
    ["data:text/html;base64,PHNjcmlwdD4=", "#", ""],
    ["vbscript:msgbox", "#", ""],
    ["file:///etc/passwd", "#", ""],
    ["asset://localhost/%2Fetc%2Fpasswd", "#", ""],
    ["notes/other.md", "notes/other.md", ""],
    ["#section", "#section", ""],
    ["//evil.example/x", "//evil.example/x", ""],
    ["", "", ""],
  ])("%j → link %j, picture %j", (target, link, picture) => {
    expect(safeHref(target, "link")).toBe(link);
    expect(safeHref(target, "picture")).toBe(picture);
  });

  it("escapes the four HTML characters, ampersand first", () => {
    expect(escapeHtml(`<a href="x">&amp;</a>`)).toBe("&lt;a href=&quot;x&quot;&gt;&amp;amp;&lt;/a&gt;");
  });
});
