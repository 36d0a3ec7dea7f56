import { describe, expect, it } from "vitest";
import { draftOf, DraftKeeper, type Draft } from "./drafts";
import type { Fields } from "./panel";

const fields = (content: string): Fields => ({ title: "T", content, note: "", tags: "" });

describe("draftOf", () => {
  it.each([
    ["everything stored", false, null, null],
    ["unsaved typing", true, null, [fields("typed")]],
    ["a refused edit", false, fields("refused"), [fields("refused")]],
    ["a refused edit and typing after it", true, fields("refused"), [fields("refused"), fields("typed")]],
  ])("%s", (_, dirty, refused, texts) => {
    expect(draftOf("note", fields("typed"), dirty as boolean, refused as Fields | null)).toEqual(texts ? { kind: "note", texts } : null);
  });

  it("keeps a refused text once when the editor holds the same", () => {
    expect(draftOf("note", fields("same"), true, fields("same"))?.texts).toEqual([fields("same")]);
  });
});

describe("DraftKeeper", () => {
  /** A native side whose answers the test hands out one at a time. */
  function nativeSide() {
    const got: [string, string | null][] = [];
    const waiting: (() => void)[] = [];
    const keeper = new DraftKeeper((id, draft) => {
      got.push([id, draft ? draft.texts[0].content : null]);
      return new Promise<void>((resolve) => waiting.push(resolve));
    });
    const answer = async () => {
      waiting.shift()?.();
      await new Promise((r) => setTimeout(r, 0));
    };
    return { keeper, got, answer };
  }
  const d = (content: string): Draft => ({ kind: "note", texts: [fields(content)] });

  it("sends one draft at a time and then only the newest of those made meanwhile", async () => {
    const { keeper, got, answer } = nativeSide();
    const first = keeper.update("a", d("t"));
    void keeper.update("a", d("ty"));
    const last = keeper.update("a", d("typ"));
    expect(got).toEqual([["a", "t"]]);
    await answer();
    expect(got).toEqual([
      ["a", "t"],
      ["a", "typ"],
    ]);
    let settled = false;
    void last.then(() => (settled = true));
    await answer();
    expect(settled).toBe(true);
    expect(first).toBe(last);
  });

  it("does not send again what the native side holds, and sends a drop once", async () => {
    const { keeper, got, answer } = nativeSide();
    void keeper.update("a", d("x"));
    await answer();
    void keeper.update("a", d("x"));
    void keeper.update("b", null);
    await answer();
    void keeper.update("a", null);
    await answer();
    void keeper.update("a", null);
    await answer();
    expect(got).toEqual([
      ["a", "x"],
      ["b", null],
      ["a", null],
    ]);
  });

  it("a draft made just as the last send ends is sent too", async () => {
    const { keeper, got, answer } = nativeSide();
    const done = keeper.update("a", d("x"));
    await answer();
    await done;
    // The sender has found nothing more to send; this starts it again.
    const next = keeper.update("a", d("xy"));
    expect(got.at(-1)).toEqual(["a", "xy"]);
    await answer();
    await next;
  });

  it("tells when a hand-over is on its way and, after it, whose drafts are held", async () => {
    const told: string[] = [];
    const keeper = new DraftKeeper(
      async () => {},
      (state) => told.push(state),
    );
    void keeper.update("a", d("x"));
    await keeper.update("b", d("y"));
    await keeper.update("a", null);
    expect(told).toEqual(["sending", "a b", "sending", "b"]);
  });

  it("goes on after a send that fails", async () => {
    const got: string[] = [];
    const keeper = new DraftKeeper(async (_, draft) => {
      got.push(draft!.texts[0].content);
      if (got.length === 1) throw new Error("The app's native side isn't reachable.");
    });
    void keeper.update("a", d("1"));
    await keeper.update("a", d("2"));
    expect(got).toEqual(["1", "2"]);
  });
});
