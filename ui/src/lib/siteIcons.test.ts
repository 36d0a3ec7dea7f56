import { describe, expect, it, vi } from "vitest";
import { Store } from "./siteIcons";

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
    for (const next of [
      { "a.example": { path: "/lib/assets/site-a.example.png", color: "#000" } },
      { "a.example": { path: "/lib/assets/site-a.example.svg", color: "#000" } },
      {},
    ]) {
      const calls = heard.mock.calls.length;
      await store.reload(async () => next);
      expect(heard).toHaveBeenCalledTimes(calls + 1);
    }
    expect(store.get("a.example")).toBeUndefined();
  });
});
