import { describe, expect, it } from "vitest";
import { cursorAfterRemoval, dragIds, folderName, selectItems, trailStart } from "./actions";
import { acceptsDrag, asksNativeClipboard, linkOf, notPastedText, pastedFiles, planDrop, UNSUPPORTED_FILES } from "./drop";

const f = (name: string, type: string) => ({ name, type });

describe("drop and paste saving", () => {
  it("toasts PDFs when every kept file is one, else files", () => {
    expect(planDrop([f("a.pdf", "application/pdf"), f("b.PDF", ""), f("c.pdf", "")], "", "")).toMatchObject({
      kind: "files",
      text: "Saving {n} PDFs…",
      n: 3,
      icon: "file-text",
    });
    expect(planDrop([f("a.png", "image/png"), f("b.jpg", "image/jpeg"), f("c.pdf", "application/pdf")], "", "")).toMatchObject({
      kind: "files",
      text: "Saving {n} files…",
      n: 3,
      icon: "file-text",
    });
    expect(planDrop([f("a.png", "image/png"), f("notes.txt", "text/plain")], "", "")).toMatchObject({ n: 1, icon: "image" });
  });

  it("refuses files that are neither pictures nor PDFs", () => {
    expect(planDrop([f("notes.txt", "text/plain")], "", "")).toEqual({ kind: "error", text: UNSUPPORTED_FILES });
  });

  it.each([
    ["", "A sentence with https://example.com inside", { kind: "note", text: "A sentence with https://example.com inside" }],
    ["", "  https://example.com/page  ", { kind: "link", url: "https://example.com/page", picture: false }],
    ["", "https://example.com/p.WEBP?x=1", { kind: "link", url: "https://example.com/p.WEBP?x=1", picture: true }],
    ["# comment\n\nhttps://e.com/a.gif#frag\nhttps://other", "", { kind: "link", url: "https://e.com/a.gif#frag", picture: true }],
    ["asset://localhost/%2Flib%2Fassets%2Fp.png", "", { kind: "none" }],
    ["", "ftp://example.com/file", { kind: "note", text: "ftp://example.com/file" }],
    ["", "   ", { kind: "none" }],
  ])("uri list %j, text %j", (uri, text, plan) => {
    expect(planDrop([], uri, text)).toEqual(plan);
  });

  it("accepts drags from outside only, not onto typing targets", () => {
    expect(acceptsDrag(["Files"], false, false)).toBe(true);
    expect(acceptsDrag(["text/plain"], false, true)).toBe(false);
    expect(acceptsDrag(["text/plain"], true, false)).toBe(false);
    expect(acceptsDrag(["application/x-brightfold-ids"], false, false)).toBe(false);
  });

  it("reads a link from the first real line of a URI list", () => {
    expect(linkOf("#x\r\n\r\nhttps://a\r\n", "")).toBe("https://a");
    expect(linkOf("", "http://a b")).toBe("");
  });
});

describe("library action rules", () => {
  const list = ["a", "b", "c", "d"].map((id) => ({ id }));

  it("moves the cursor to the next card, or the previous at the end", () => {
    expect(cursorAfterRemoval(list, "b")).toBe("c");
    expect(cursorAfterRemoval(list, "d")).toBe("c");
    expect(cursorAfterRemoval([{ id: "a" }], "a")).toBe(null);
  });

  it("selects a range between anchor and item, else toggles", () => {
    expect([...selectItems(new Set(), list, "d", "b", true)].sort()).toEqual(["b", "c", "d"]);
    expect([...selectItems(new Set(["a"]), list, null, "a", true)]).toEqual([]);
    expect([...selectItems(new Set(["a"]), list, "a", "c", false)].sort()).toEqual(["a", "c"]);
  });

  it.each([
    [{ title: "x".repeat(40), content: "" }, "x".repeat(31) + "…"],
    [{ title: "y".repeat(32), content: "" }, "y".repeat(32)],
    [{ title: "Thirty-one characters long then   more text", content: "" }, "Thirty-one characters long then…"],
    [{ title: "", content: "body" }, "body"],
    [undefined, "an idea"],
  ])("trail collection start of %j", (first, start) => {
    expect(trailStart(first, "an idea")).toBe(start);
  });

  it("names folders and drags selections", () => {
    expect(folderName("C:\\Users\\me\\Library")).toBe("Library");
    expect(folderName("/home/me/pebbles/")).toBe("pebbles");
    expect(dragIds(new Set(["a", "b"]), "a")).toEqual(["a", "b"]);
    expect(dragIds(new Set(["a", "b"]), "c")).toEqual(["c"]);
  });
});

describe("a paste the page cannot read itself", () => {
  it.each([
    // files, uri-list, plain text, asks the desktop's clipboard
    [0, "", "", true], // a copied picture: WebKitGTK gives the page nothing
    [0, "file:///home/a/b.png\r\n", "", true], // a file manager's copy
    [0, "", "/home/a/b.png\n/home/a/c.pdf", true],
    [0, "# comment\nfile:///x.png", "file:///x.png", true],
    [1, "", "", false], // the page has the file itself
    [0, "https://example.com/a", "", false],
    [0, "", "some words", false],
    [0, "", "/home/a/b.png\nand a note", false],
  ])("files %d, uri-list %j, text %j: %s", (files, uriList, plain, asks) => {
    expect(asksNativeClipboard(files, uriList, plain)).toBe(asks);
  });

  it("turns the clipboard's answer into files a drop would save, and keeps its failures", async () => {
    const png = [0x89, 0x50, 0x4e, 0x47];
    const answer = {
      files: [
        { name: "", type: "image/png", data: btoa(String.fromCharCode(...png)) },
        { name: "notes.txt", type: "" },
        { name: "huge.pdf", type: "application/pdf", error: "too large" },
      ],
    };
    const { files, refused } = pastedFiles(answer);
    expect(refused).toEqual([{ name: "huge.pdf", type: "application/pdf", error: "too large" }]);
    expect(files.map((f) => [f.name, f.type, f.size])).toEqual([
      ["", "image/png", 4],
      ["notes.txt", "", 0],
    ]);
    // jsdom's File has no arrayBuffer(); the page's does.
    const bytes = await new Promise<ArrayBuffer>((resolve) => {
      const r = new FileReader();
      r.onload = () => resolve(r.result as ArrayBuffer);
      r.readAsArrayBuffer(files[0]);
    });
    expect([...new Uint8Array(bytes)]).toEqual(png);
    // Saved as a drop is: the picture kept, the text file left out.
    const plan = planDrop(files, "", "");
    expect(plan.kind === "files" && plan.files).toEqual([files[0]]);
    expect(planDrop([files[1]], "", "")).toEqual({ kind: "error", text: UNSUPPORTED_FILES });
  });

  it("names what a paste did not take in one text, by reason, a few names each", () => {
    const notPicture = "Only pictures and PDFs can be pasted.";
    const tooMany = "Only 100 files can be pasted at once.";
    const refused = [
      { name: "notes.txt", type: "", error: notPicture },
      ...Array.from({ length: 900 }, (_, i) => ({ name: `${i + 100}.png`, type: "", error: tooMany })),
      { name: "", type: "image/png", error: "This file is too large to paste (over 100 MB). Drop it onto the window instead." },
      { name: "a.doc", type: "", error: notPicture },
    ];
    expect(notPastedText(refused)).toBe(
      "Not pasted · notes.txt, a.doc: Only pictures and PDFs can be pasted. · 100.png, 101.png, 102.png and 897 more: " +
        "Only 100 files can be pasted at once. · The copied picture: This file is too large to paste (over 100 MB). Drop it onto the window instead.",
    );
    // A list too long to take has no entries to name.
    expect(notPastedText([{ name: "", type: "", error: tooMany }])).toBe(`Not pasted · ${tooMany}`);
  });
});
