import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeTransport } from "../../test/fakeTransport";
import { nativeTransport, setTransport } from "../../lib/transport";
import type { Item } from "../../lib/types";
import { Reader } from "./Reader";

const article = {
  id: "a1",
  kind: "bookmark",
  url: "https://example.com/post/1",
  domain: "example.com",
  title: "An article",
  description: "",
  content: "## Start\n\nThe quick brown fox jumps.\n\n[next](../2) [mail](mailto:x@y.z) [top](#start)",
  note: "",
  tags: "",
  image_url: "",
  video: "",
  image_path: "",
  colors: [],
  aspect: 0,
  margins: [],
  favorite: false,
  words: 0,
  ocr: "",
  link_status: "",
  created_at: 0,
  status: "unread",
  progress: 0.4,
  spaces: [],
  file_path: "",
} as Item;
const quote = { ...article, id: "q1", kind: "quote", content: "quick brown", note: "" } as Item;

afterEach(() => {
  cleanup();
  setTransport(nativeTransport);
  localStorage.clear();
});

const flush = () =>
  act(async () => {
    await new Promise((r) => setTimeout(r, 0));
  });

function setup() {
  const fake = installFakeTransport({
    summarize: () => ({ points: [], ai: false }),
    highlights: () => [quote],
    update_item: () => null,
    open_url: () => null,
  });
  const close = vi.fn();
  render(<Reader item={article} close={close} />);
  return { ...fake, close };
}

describe("Reader", () => {
  it("marks saved highlights, saves a note from the popover and closes only the popover on the first Escape", async () => {
    const { calls, close } = setup();
    await flush();
    const mark = document.querySelector("mark[data-hl='q1']") as HTMLElement;
    expect(mark.textContent).toBe("quick brown");
    expect(screen.getByTitle("Highlights in this article").textContent).toBe("1");
    fireEvent.click(mark);
    const box = screen.getByPlaceholderText("Why this stood out…");
    fireEvent.change(box, { target: { value: "nice" } });
    fireEvent.keyDown(box, { key: "Enter", ctrlKey: true });
    await flush();
    expect(calls.find((c) => c.cmd === "update_item")?.args).toEqual({ id: "q1", patch: { note: "nice" }, base: { note: "" } });
    fireEvent.click(document.querySelector("mark[data-hl='q1']")!);
    fireEvent.keyDown(screen.getByPlaceholderText("Why this stood out…"), { key: "Escape" });
    expect(screen.queryByPlaceholderText("Why this stood out…")).toBeNull();
    expect(close).not.toHaveBeenCalled();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(close).toHaveBeenCalledWith(0.4, false);
  });

  it("opens web links against the item's address and ignores other schemes", async () => {
    const { calls } = setup();
    await flush();
    fireEvent.click(screen.getByText("mail"));
    fireEvent.click(screen.getByText("next"));
    await flush();
    expect(calls.filter((c) => c.cmd === "open_url").map((c) => c.args)).toEqual([{ url: "https://example.com/2" }]);
  });

  it("keeps the text size between 15 and 26 and stores it", async () => {
    localStorage.setItem("reader-font-size", "25");
    const { close } = setup();
    await flush();
    const larger = screen.getByLabelText("Larger text");
    fireEvent.click(larger);
    fireEvent.click(larger);
    expect(localStorage.getItem("reader-font-size")).toBe("26");
    expect((document.querySelector(".reader-article") as HTMLElement).style.fontSize).toBe("26px");
    fireEvent.click(screen.getByText("Done reading"));
    expect(close).toHaveBeenCalledWith(0.4, true);
  });

  it('offers "Highlight" for a selection of 8 characters or more inside the article and saves it as a quote', async () => {
    Range.prototype.getBoundingClientRect ??= () => new DOMRect(100, 200, 50, 20);
    const { calls, handlers } = setup();
    handlers.save_item = () => ({ id: "q2" });
    await flush();
    const text = screen.getByText(/jumps/).lastChild as Text;
    const select = (from: number, to: number) => {
      const r = document.createRange();
      r.setStart(text, from);
      r.setEnd(text, to);
      window.getSelection()!.removeAllRanges();
      window.getSelection()!.addRange(r);
      fireEvent.mouseUp(document.querySelector(".reader-article")!);
    };
    select(1, 8);
    expect(screen.queryByText("Highlight")).toBeNull();
    select(1, 9);
    fireEvent.click(screen.getByText("Highlight"));
    await flush();
    expect(calls.find((c) => c.cmd === "save_item")?.args).toEqual({
      item: { kind: "quote", url: article.url, title: article.title, content: text.data.slice(1, 9).trim() },
    });
    expect(calls.filter((c) => c.cmd === "highlights")).toHaveLength(2);
    expect(screen.queryByText("Highlight")).toBeNull();
  });
  it("keeps a refused note open with both texts, and edits a reopened note on what this window saved", async () => {
    const { calls, handlers } = setup();
    await flush();
    const open = () => fireEvent.click(document.querySelector("mark[data-hl='q1']")!);
    const box = () => screen.getByPlaceholderText("Why this stood out…") as HTMLTextAreaElement;
    // Saved once, reopened before the highlights answer again (they still hold the old note).
    handlers.highlights = () => new Promise(() => {});
    open();
    fireEvent.change(box(), { target: { value: "first" } });
    fireEvent.keyDown(box(), { key: "Enter", ctrlKey: true });
    await flush();
    expect(screen.queryByPlaceholderText("Why this stood out…")).toBeNull();
    open();
    expect(box().value).toBe("first");
    fireEvent.change(box(), { target: { value: "second" } });
    // Another program wrote the note meanwhile: the save is refused.
    handlers.update_item = () => {
      throw new Error("This item was changed elsewhere while you were editing it");
    };
    handlers.highlights = () => [{ ...quote, note: "from elsewhere" }];
    fireEvent.keyDown(box(), { key: "Enter", ctrlKey: true });
    await flush();
    await flush();
    const updates = calls.filter((c) => c.cmd === "update_item").map((c) => c.args);
    expect(updates.map((a) => (a as { base: unknown }).base)).toEqual([{ note: "" }, { note: "first" }]);
    expect(box().value).toBe("second");
    expect(screen.getByRole("alert").textContent).toContain("from elsewhere");
    // Saving again is made on the note now stored, which the user has seen.
    handlers.update_item = () => null;
    fireEvent.click(screen.getByText("Save note"));
    await flush();
    expect(calls.filter((c) => c.cmd === "update_item").at(-1)?.args).toEqual({
      id: "q1",
      patch: { note: "second" },
      base: { note: "from elsewhere" },
    });
    expect(screen.queryByPlaceholderText("Why this stood out…")).toBeNull();
  });
});
