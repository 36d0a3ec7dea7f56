import { describe, expect, it, vi } from "vitest";
import { addTag, asksSummary, freshSuggestions, joinTags, patchOf, SaveQueue, trashOnClose, type Fields } from "./panel";

const base: Fields = { title: "T", content: "C", note: "", tags: "a" };

describe("side panel edits", () => {
  it("sends only changed fields, and content only for quotes and notes", () => {
    expect(patchOf({ ...base, title: "New" }, base, "bookmark")).toEqual({ title: "New" });
    expect(patchOf({ ...base, content: "x" }, base, "bookmark")).toEqual({});
    expect(patchOf({ ...base, content: "x" }, base, "quote")).toEqual({ content: "x" });
    expect(patchOf({ ...base, title: "x" }, null, "note")).toEqual({});
  });

  it("keeps a failed save's edits pending and sends them all again", async () => {
    let fields = { ...base };
    const send = vi.fn().mockRejectedValueOnce(new Error("disk full")).mockResolvedValue(null);
    const report = vi.fn();
    const q = new SaveQueue("note", send, () => fields, report);
    q.baseline = { ...base };
    fields = { ...fields, title: "A", note: "n" };
    await q.save();
    expect(report).toHaveBeenLastCalledWith("idle", "disk full");
    expect(q.dirty()).toBe(true);
    fields = { ...fields, tags: "a b" };
    await q.save();
    expect(send).toHaveBeenLastCalledWith({ title: "A", note: "n", tags: "a b" }, { title: base.title, note: base.note, tags: base.tags });
    expect(report).toHaveBeenLastCalledWith("saved", "");
    expect(q.dirty()).toBe(false);
  });

  it("runs saves one after another; edits during a save form the next patch", async () => {
    let fields = { ...base, title: "1" };
    let release!: () => void;
    const sent: unknown[] = [];
    const send = vi.fn((p) => {
      sent.push(p);
      return sent.length === 1 ? new Promise<void>((r) => (release = r)) : Promise.resolve();
    });
    const q = new SaveQueue(
      "note",
      send,
      () => fields,
      () => {},
    );
    q.baseline = { ...base };
    const first = q.save();
    await Promise.resolve();
    fields = { ...fields, note: "typed meanwhile" };
    const second = q.save();
    await new Promise((r) => setTimeout(r, 0));
    expect(send).toHaveBeenCalledTimes(1);
    release();
    await first;
    await second;
    expect(sent).toEqual([{ title: "1" }, { note: "typed meanwhile" }]);
  });

  it("handles tags like the item file does", () => {
    expect(addTag(["Design"], "#design")).toEqual(["Design"]);
    expect(addTag(["a"], "#two words")).toEqual(["a", "two-words"]);
    expect(addTag(["a"], "   ")).toEqual(["a"]);
    expect(joinTags(["a b", "c", " "])).toEqual("a-b c");
  });

  it("does not offer a tag the item has in another case", () => {
    const s = [
      { tag: "design", strong: true },
      { tag: "ux", strong: false },
    ];
    expect(freshSuggestions(s, "Design, #other")).toEqual([{ tag: "ux", strong: false }]);
  });

  it("trashes an emptied quote or note on close", () => {
    expect(trashOnClose("quote", base, { ...base, title: " ", content: "" })).toBe(true);
    expect(trashOnClose("quote", null, { ...base, title: "", content: "" })).toBe(false);
    expect(trashOnClose("bookmark", base, { ...base, title: "", content: "" })).toBe(false);
  });

  it("asks key points only for links of more than 300 words", () => {
    expect(asksSummary({ kind: "bookmark", words: 300 })).toBe(false);
    expect(asksSummary({ kind: "bookmark", words: 301 })).toBe(true);
  });
});
