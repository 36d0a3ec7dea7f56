import { describe, expect, it } from "vitest";
import { itemsChangedToast, statusTransition, toastTitle } from "./events";
import { toastDuration } from "./toasts";
import type { AiStatus, Item } from "./types";

const id = (s: string) => s;
const saved = (o: Partial<Item>) => ({ id: "x", kind: "note", title: "", content: "", image_path: "", image_url: "", ...o }) as Item;

describe("items-changed toasts", () => {
  it.each([
    [{ title: "A page" }, "A page"],
    [{ content: "x".repeat(80) }, "x".repeat(60)],
    [{ kind: "quote" }, "Quote"],
    [{ kind: "pdf" }, "PDF"],
  ])("titles %j as %j", (o, title) => {
    expect(toastTitle(saved(o), id)).toBe(title);
  });

  it("tells a new save from a duplicate, with the picture", () => {
    expect(itemsChangedToast({ saved: saved({ title: "T" }), duplicate: false, synced: 0, quiet: false }, () => "", id)).toEqual({
      text: "Saved · {title}",
      values: { title: "T" },
      icon: "circle-check",
      picture: undefined,
    });
    expect(
      itemsChangedToast({ saved: saved({ title: "T" }), duplicate: true, synced: 0, quiet: false }, () => "asset://p", id),
    ).toMatchObject({
      text: "Already saved, updated · {title}",
      icon: "copy-check",
      picture: "asset://p",
    });
  });

  it("announces files updated from disk unless quiet", () => {
    expect(itemsChangedToast({ saved: null, duplicate: false, synced: 3, quiet: false }, () => "", id)).toMatchObject({ values: { n: 3 } });
    expect(itemsChangedToast({ saved: null, duplicate: false, synced: 3, quiet: true }, () => "", id)).toBeNull();
    expect(itemsChangedToast({ saved: null, duplicate: false, synced: 0, quiet: false }, () => "", id)).toBeNull();
  });
});

describe("status changes", () => {
  const st = (state: string, done = 0, error = ""): AiStatus => ({ state, done, total: 0, error, size: 0 });
  it.each([
    [st("downloading"), st("error", 0, "boom"), true, { kind: "error", error: "boom" }],
    [st("error", 0, "old"), st("error", 0, "new"), true, null],
    [st("indexing"), st("ready", 42), true, { kind: "ready", done: 42 }],
    [st("off"), st("ready", 42), true, null],
    [st("indexing"), st("ready", 42), false, null],
  ] as const)("%j → %j", (prev, next, announce, expected) => {
    expect(statusTransition(prev, next, announce)).toEqual(expected);
  });

  it("keeps toasts up longer with an action, longer still for errors than plain ones", () => {
    expect(toastDuration({ tone: "normal", action: { label: "Undo", run: () => {} } })).toBe(6000);
    expect(toastDuration({ tone: "error" })).toBe(5000);
    expect(toastDuration({ tone: "normal" })).toBe(2800);
  });
});
