import { describe, expect, it, vi } from "vitest";
import { Store } from "./siteIcons";
import type { SiteIcon } from "./types";

describe("site icon store", () => {
  it("tells its readers only when an icon came, went or changed", async () => {
    const store = new Store();
    const heard = vi.fn();
    store.subscribe(heard);
    const one = { "a.example": { path: "/lib/assets/site-a.example.png", color: "#fff" } };
    await store.reload(async () => one);
    expect(heard).toHaveBeenCalledTimes(1);
    expect(store.get("a.example")?.color).toBe("#fff");
    const versionBefore = store.snapshot();
    await store.reload(async () => ({ "a.example": { path: "/lib/assets/site-a.example.png", color: "#fff" } }));
    expect(heard).toHaveBeenCalledTimes(1);
    expect(store.snapshot()).toBe(versionBefore);
    const answers: Record<string, SiteIcon>[] = [
      { "a.example": { path: "/lib/assets/site-a.example.png", color: "#000" } },
      { "a.example": { path: "/lib/assets/site-a.example.svg", color: "#000" } },
      {},
    ];
    for (const next of answers) {
      const calls = heard.mock.calls.length;
      await store.reload(async () => next);
      expect(heard).toHaveBeenCalledTimes(calls + 1);
    }
    expect(store.get("a.example")).toBeUndefined();
  });

  it("reads once more for all the reloads asked while a read runs, with the newest reader", async () => {
    const store = new Store();
    let release: () => void = () => {};
    const first = vi.fn(() => new Promise<Record<string, SiteIcon>>((r) => (release = () => r({}))));
    const later = [vi.fn(async () => ({})), vi.fn(async () => ({ "b.example": { path: "/b.png", color: "" } }))];
    const running = store.reload(first);
    void store.reload(later[0]);
    const last = store.reload(later[1]);
    release();
    await Promise.all([running, last]);
    expect(first).toHaveBeenCalledTimes(1);
    expect(later[0]).not.toHaveBeenCalled();
    expect(later[1]).toHaveBeenCalledTimes(1);
    expect(store.get("b.example")).toBeDefined();
    await store.reload(later[0]);
    expect(later[0]).toHaveBeenCalledTimes(1);
  });
});
