import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeTransport } from "../../test/fakeTransport";
import { nativeTransport, setTransport } from "../../lib/transport";
import type { Item } from "../../lib/types";
import { EDIT_CONFLICT, ITEM_GONE } from "../../lib/panel";
import { flushPendingEdits } from "../../lib/pendingEdits";
import { ItemPanel, type ItemPanelProps } from "./ItemPanel";

const link = {
  id: "20260101-000000-link",
  kind: "bookmark",
  url: "https://example.com/a",
  domain: "example.com",
  title: "Old",
  description: "",
  content: "",
  note: "",
  tags: "",
  image_url: "",
  video: "",
  image_path: "",
  colors: [],
  aspect: 0,
  margins: [],
  favorite: false,
  words: 10,
  ocr: "",
  link_status: "",
  created_at: Date.UTC(2026, 0, 1),
  status: "",
  progress: 0,
  spaces: [],
  file_path: "",
} as Item;

function props(over: Partial<ItemPanelProps> = {}): ItemPanelProps {
  const noop = () => {};
  return {
    item: link,
    close: noop,
    changed: noop,
    favourite: noop,
    trash: noop,
    setColor: noop,
    openOther: noop,
    readLater: noop,
    openAttachment: noop,
    openReader: noop,
    openUrl: noop,
    collect: noop,
    step: noop,
    hasPrev: false,
    hasNext: false,
    canSummarize: false,
    zoomed: false,
    transitions: true,
    ...over,
  };
}

beforeEach(() => vi.useFakeTimers({ shouldAdvanceTime: false }));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  setTransport(nativeTransport);
});

const flush = () =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });

/** A library whose update_item fails with `message` while `fail` is set. */
function failingSaves(message: string) {
  const saves = { fail: true, calls: [] as ReturnType<typeof installFakeTransport>["calls"] };
  saves.calls = installFakeTransport({
    get_item: () => link,
    suggest_tags: () => [],
    related: () => [],
    update_item: () => {
      if (saves.fail) throw new Error(message);
      return null;
    },
  }).calls;
  return saves;
}

describe("ItemPanel saving", () => {
  it("saves the title alone 600 ms after the last key", async () => {
    const { calls } = installFakeTransport({
      get_item: () => ({ ...link, content: "full body" }),
      suggest_tags: () => [],
      related: () => [],
      update_item: () => null,
    });
    const { rerender } = render(<ItemPanel {...props()} />);
    await flush();
    // The list reloads after saves and hands the panel a new object for the same item.
    rerender(<ItemPanel {...props({ item: { ...link, favorite: true } })} />);
    await flush();
    expect(calls.filter((c) => c.cmd === "get_item")).toHaveLength(1);
    const title = screen.getByLabelText("Title");
    for (const text of ["N", "Ne", "New"]) {
      fireEvent.change(title, { target: { value: text } });
      await act(async () => {
        await vi.advanceTimersByTimeAsync(400);
      });
    }
    expect(calls.filter((c) => c.cmd === "update_item")).toHaveLength(0);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(250);
    });
    const updates = calls.filter((c) => c.cmd === "update_item");
    expect(updates).toHaveLength(1);
    expect(updates[0].args).toEqual({ id: link.id, patch: { title: "New" }, base: { title: "Old" } });
  });

  it("shows a failed save and sends the same changes again", async () => {
    const saves = failingSaves("The disk is full");
    const { calls } = saves;
    render(<ItemPanel {...props()} />);
    await flush();
    fireEvent.change(screen.getByLabelText("Notes"), { target: { value: "thought" } });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(650);
    });
    expect(screen.getByText("Not saved: The disk is full")).toBeTruthy();
    expect(screen.getByText("Not saved yet")).toBeTruthy();
    saves.fail = false;
    await act(async () => {
      await vi.advanceTimersByTimeAsync(650);
    });
    const updates = calls.filter((c) => c.cmd === "update_item").map((c) => c.args.patch);
    expect(updates).toEqual([{ note: "thought" }, { note: "thought" }]);
    expect(screen.getByText("Saved")).toBeTruthy();
  });

  it("stays open with the typed text when the save on closing fails, until it saves or is closed without saving", async () => {
    const saves = failingSaves("Operation not permitted (os error 1)");
    const { calls } = saves;
    const close = vi.fn();
    const step = vi.fn();
    render(<ItemPanel {...props({ close, step, hasNext: true })} />);
    await flush();
    fireEvent.change(screen.getByLabelText("Notes"), { target: { value: "my draft" } });
    fireEvent.click(screen.getByLabelText("Close (Esc)"));
    await flush();
    fireEvent.keyDown(window, { key: "ArrowRight" });
    await flush();
    expect(close).not.toHaveBeenCalled();
    expect(step).not.toHaveBeenCalled();
    expect(screen.getByText("Not saved: Operation not permitted (os error 1)")).toBeTruthy();
    expect((screen.getByLabelText("Notes") as HTMLTextAreaElement).value).toBe("my draft");

    // Closing without saving sends nothing more, also when the panel goes away.
    const sent = calls.filter((c) => c.cmd === "update_item").length;
    saves.fail = false;
    fireEvent.click(screen.getByText("Close without saving"));
    await flush();
    expect(close).toHaveBeenCalledTimes(1);
    cleanup();
    await flush();
    expect(calls.filter((c) => c.cmd === "update_item")).toHaveLength(sent);
  });

  it("closes once a retried save succeeds", async () => {
    const saves = failingSaves("busy");
    const close = vi.fn();
    render(<ItemPanel {...props({ close })} />);
    await flush();
    fireEvent.change(screen.getByLabelText("Notes"), { target: { value: "x" } });
    fireEvent.keyDown(window, { key: "Escape" });
    await flush();
    expect(close).not.toHaveBeenCalled();
    saves.fail = false;
    fireEvent.keyDown(window, { key: "Escape" });
    await flush();
    expect(close).toHaveBeenCalledTimes(1);
  });

  it("closes on Escape typed in the note editor", { timeout: 60000 }, async () => {
    await import("../editor/NoteEditor");
    const note = { ...link, kind: "note", url: "", domain: "" };
    installFakeTransport({
      get_item: () => ({ ...note, content: "# Note\n\nbody\n" }),
      suggest_tags: () => [],
      related: () => [],
      update_item: () => null,
    });
    const close = vi.fn();
    const { container } = render(<ItemPanel {...props({ item: note, close })} />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
      await vi.dynamicImportSettled();
      await vi.advanceTimersByTimeAsync(0);
    });
    // The editor's chunk loads lazily; on a busy machine that takes a while.
    const editor = await vi.waitFor(
      () => {
        const el = container.querySelector(".ProseMirror");
        if (!el) throw new Error("the editor is not there yet");
        return el;
      },
      { timeout: 30000, interval: 50 },
    );
    fireEvent.keyDown(editor, { key: "Escape", keyCode: 27 });
    await flush();
    expect(close).toHaveBeenCalledTimes(1);
  });

  it("keeps a failed action apart from the save status", async () => {
    const pictured = { ...link, image_path: "/lib/assets/a.png" };
    installFakeTransport({
      get_item: () => pictured,
      suggest_tags: () => [],
      related: () => [],
      update_item: () => null,
      copy_image: () => {
        throw new Error("The clipboard is not available");
      },
    });
    render(<ItemPanel {...props({ item: pictured })} />);
    await flush();
    fireEvent.click(screen.getByLabelText("Copy picture"));
    await flush();
    expect(screen.getByText("The clipboard is not available")).toBeTruthy();
    expect(screen.queryByText("Not saved yet")).toBeNull();
  });

  it("moves an emptied quote to the Trash when it closes", async () => {
    installFakeTransport({
      get_item: () => ({ ...link, kind: "quote", title: "", content: "words" }),
      suggest_tags: () => [],
      related: () => [],
      update_item: () => null,
    });
    const trash = vi.fn();
    const close = vi.fn();
    render(<ItemPanel {...props({ item: { ...link, kind: "quote", title: "" }, trash, close })} />);
    await flush();
    fireEvent.change(screen.getByPlaceholderText("The quote…"), { target: { value: "  " } });
    fireEvent.click(screen.getByLabelText("Close (Esc)"));
    await flush();
    expect(close).toHaveBeenCalled();
    expect(trash).toHaveBeenCalledWith(expect.objectContaining({ id: link.id }));
  });
});

describe("ItemPanel stage", () => {
  it("shows an X post through the shared post view: author, handle, rendered text with links", async () => {
    const post = {
      ...link,
      id: "20260101-000000-post",
      url: "https://x.com/ada/status/1",
      domain: "x.com",
      description: "Post by Ada (@ada)",
      content: "",
    };
    installFakeTransport({
      get_item: () => ({ ...post, content: "Reading **notes** at https://example.com/notes" }),
      suggest_tags: () => [],
      related: () => [],
    });
    render(<ItemPanel {...props({ item: post })} />);
    await flush();
    expect(screen.getByText("Ada")).toBeTruthy();
    expect(screen.getByText("@ada")).toBeTruthy();
    expect(screen.getByText("notes").tagName).toBe("STRONG");
    expect(screen.getByRole("link", { name: "https://example.com/notes" })).toBeTruthy();
  });
});

describe("ItemPanel and another program's save", () => {
  const quote = { ...link, id: "20260101-000000-quote", kind: "quote", url: "", content: "One.\n\nTwo." } as Item;
  /** A quote whose file another program changes to `stored.content` when `outside` is set. */
  function storedQuote() {
    const stored = { content: quote.content };
    const fake = installFakeTransport({
      get_item: () => ({ ...quote, content: stored.content }),
      suggest_tags: () => [],
      related: () => [],
      update_item: (args) => {
        const base = args.base as { content?: string } | undefined;
        const patch = args.patch as { content?: string };
        if (patch.content !== undefined && base?.content !== stored.content) throw new Error(EDIT_CONFLICT);
        if (patch.content !== undefined) stored.content = patch.content;
        return null;
      },
    });
    return { stored, calls: fake.calls };
  }
  const wait = (ms: number) =>
    act(async () => {
      await vi.advanceTimersByTimeAsync(ms);
    });
  const quoteText = () => (screen.getByLabelText("Quote") as HTMLTextAreaElement).value;

  it("merges a refused edit with the other program's change at once where they do not clash, and says so", async () => {
    const { stored, calls } = storedQuote();
    render(<ItemPanel {...props({ item: quote })} />);
    await flush();
    stored.content = "One.\n\nTwo.\n\nThree.";
    fireEvent.change(screen.getByLabelText("Quote"), { target: { value: "One.\n\nTwo. word" } });
    await wait(650);
    expect(quoteText()).toBe("One.\n\nTwo. word\n\nThree.");
    expect(stored.content).toBe("One.\n\nTwo. word\n\nThree.");
    expect(calls.filter((c) => c.cmd === "update_item")).toHaveLength(2);
    expect(screen.getByRole("status").textContent).toMatch(/its changes and yours are merged/);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText("Saved")).toBeTruthy();
    expect(await flushPendingEdits()).toBe("");
  });

  it("saves nothing typed after a refusal until the user chooses, and offers all the typing as the user's", async () => {
    const { stored, calls } = storedQuote();
    render(<ItemPanel {...props({ item: quote })} />);
    await flush();
    stored.content = "One, theirs.\n\nTwo, theirs.";
    fireEvent.change(screen.getByLabelText("Quote"), { target: { value: "One.\n\nTwo, mi" } });
    await wait(650);
    // The typing goes on in the same field after the refusal, split by nothing.
    fireEvent.change(screen.getByLabelText("Quote"), { target: { value: "One.\n\nTwo, mine." } });
    await wait(2000);
    expect(quoteText()).toBe("One.\n\nTwo, mine.");
    expect(calls.filter((c) => c.cmd === "update_item")).toHaveLength(1);
    expect(stored.content).toBe("One, theirs.\n\nTwo, theirs.");
    expect(screen.queryByText("Saved")).toBeNull();
    expect(screen.getByText("Not saved yet")).toBeTruthy();
    expect(await flushPendingEdits()).toBe(EDIT_CONFLICT);
    const clash = screen.getByRole("group", { name: "Changed on both sides" });
    expect([...clash.querySelectorAll("button[aria-pressed]")].map((b) => b.textContent)).toEqual([
      "YoursTwo, mine.",
      "The other program'sTwo, theirs.",
    ]);
    expect((screen.getByRole("button", { name: "Apply" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Keep both" }));
    // A quote is plain text: both are kept as lines of their own.
    expect((screen.getByLabelText("Merged text") as HTMLTextAreaElement).value).toBe("Two, mine.\nTwo, theirs.");
    fireEvent.change(screen.getByLabelText("Merged text"), { target: { value: "Two, both." } });
    fireEvent.click(screen.getByRole("button", { name: "Apply" }));
    await wait(650);
    // Their edit of the other paragraph stays; the clash is what the user wrote.
    expect(stored.content).toBe("One, theirs.\n\nTwo, both.");
    expect(quoteText()).toBe("One, theirs.\n\nTwo, both.");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("counts what was typed while the refused save was on its way as the user's", async () => {
    const { stored } = storedQuote();
    let answer = () => {};
    render(<ItemPanel {...props({ item: quote })} />);
    await flush();
    installFakeTransport({
      get_item: () => ({ ...quote, content: stored.content }),
      suggest_tags: () => [],
      related: () => [],
      update_item: () =>
        new Promise((_, reject) => {
          answer = () => reject(new Error(EDIT_CONFLICT));
        }),
    });
    stored.content = "One.\n\nTwo, theirs.";
    fireEvent.change(screen.getByLabelText("Quote"), { target: { value: "One.\n\nTwo. word" } });
    await wait(650);
    fireEvent.change(screen.getByLabelText("Quote"), { target: { value: "One.\n\nTwo. word and more" } });
    await act(async () => answer());
    await wait(0);
    expect(quoteText()).toBe("One.\n\nTwo. word and more");
    const clash = screen.getByRole("group", { name: "Changed on both sides" });
    expect(clash.querySelector("button[aria-pressed]")?.textContent).toBe("YoursTwo. word and more");
  });

  it("says when another program deleted the file, and saves the typing as a new note", async () => {
    const { calls } = storedQuote();
    const openOther = vi.fn();
    render(<ItemPanel {...props({ item: quote, openOther })} />);
    await flush();
    const fake = installFakeTransport({
      get_item: () => ({ ...quote }),
      suggest_tags: () => [],
      related: () => [],
      update_item: () => {
        throw new Error(ITEM_GONE);
      },
      save_item: (args) => {
        calls.push({ cmd: "save_item", args });
        return { id: "20260101-000001-new", duplicate: false };
      },
    });
    fireEvent.change(screen.getByLabelText("Quote"), { target: { value: "One.\n\nTwo. kept" } });
    await wait(650);
    expect(screen.getByRole("alert").textContent).toMatch(/deleted or moved this item's file/);
    // Nothing is sent again to a file that is gone.
    const tries = fake.calls.filter((c) => c.cmd === "update_item").length;
    await wait(2000);
    expect(fake.calls.filter((c) => c.cmd === "update_item")).toHaveLength(tries);
    fireEvent.click(screen.getByRole("button", { name: "Save as a new note" }));
    await flush();
    expect(calls.find((c) => c.cmd === "save_item")?.args).toMatchObject({ item: { kind: "note", content: "One.\n\nTwo. kept" } });
    expect(openOther).toHaveBeenCalledWith(expect.objectContaining({ id: "20260101-000001-new" }));
  });

  it("follows a file another program renamed: the typing is saved under the new name", async () => {
    const { stored } = storedQuote();
    const sent: string[] = [];
    render(<ItemPanel {...props({ item: quote })} />);
    await flush();
    installFakeTransport({
      get_item: () => ({ ...quote, content: stored.content }),
      suggest_tags: () => [],
      related: () => [],
      update_item: (args) => {
        sent.push(args.id as string);
        return null;
      },
    });
    act(() => window.__pebblenookEmit?.("items-changed", { synced: 2, moved: { [quote.id]: "20260101-000000-renamed" } }));
    await flush();
    fireEvent.change(screen.getByLabelText("Quote"), { target: { value: "One.\n\nTwo. typed" } });
    await wait(650);
    expect(sent).toEqual(["20260101-000000-renamed"]);
  });

  it("takes an announced outside change while nothing is typed, and not over typing", async () => {
    const { stored } = storedQuote();
    render(<ItemPanel {...props({ item: quote })} />);
    await flush();
    stored.content = "Changed elsewhere.";
    act(() => window.__pebblenookEmit?.("items-changed", { synced: 1 }));
    await flush();
    expect(quoteText()).toBe("Changed elsewhere.");

    fireEvent.change(screen.getByLabelText("Quote"), { target: { value: "Changed elsewhere. typing" } });
    stored.content = "Changed again.";
    act(() => window.__pebblenookEmit?.("items-changed", { synced: 1 }));
    await flush();
    expect(quoteText()).toBe("Changed elsewhere. typing");
  });

  it("writes pending typing when asked before quitting, without waiting for the quiet time", async () => {
    const { stored } = storedQuote();
    render(<ItemPanel {...props({ item: quote })} />);
    await flush();
    fireEvent.change(screen.getByLabelText("Quote"), { target: { value: "One.\n\nTwo. last words" } });
    let answer: string | null = null;
    void flushPendingEdits().then((a) => (answer = a));
    await flush();
    expect(answer).toBe("");
    expect(stored.content).toBe("One.\n\nTwo. last words");
  });

  it("before quitting, saves again what was typed while its save was on the way, and answers only a failed write", async () => {
    const stored = { content: quote.content };
    let release = () => {};
    let failWith = "";
    installFakeTransport({
      get_item: () => ({ ...quote, content: stored.content }),
      suggest_tags: () => [],
      related: () => [],
      update_item: async (args) => {
        const content = (args.patch as { content: string }).content;
        if (content.endsWith("one")) await new Promise<void>((r) => (release = r));
        if (failWith) throw new Error(failWith);
        stored.content = content;
        return null;
      },
    });
    render(<ItemPanel {...props({ item: quote })} />);
    await flush();
    const type = (value: string) => fireEvent.change(screen.getByLabelText("Quote"), { target: { value } });
    type("One.\n\nTwo. one");
    let answer: string | null = null;
    void flushPendingEdits().then((a) => (answer = a));
    await flush();
    type("One.\n\nTwo. one two");
    release();
    await flush();
    expect(answer).toBe("");
    expect(stored.content).toBe("One.\n\nTwo. one two");

    failWith = "No space left on device (os error 28)";
    type("One.\n\nTwo. one two three");
    expect(await flushPendingEdits()).toBe(failWith);
    expect(stored.content).toBe("One.\n\nTwo. one two");
  });
});
