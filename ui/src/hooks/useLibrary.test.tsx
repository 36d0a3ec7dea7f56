import { act, renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { LibraryApi } from "../lib/library";
import type { Item } from "../lib/types";
import { useLibrary } from "./useLibrary";

function source(total: number) {
  const offsets: number[] = [];
  const api: LibraryApi = {
    list: async (_f, offset, limit) => {
      offsets.push(offset);
      return Array.from({ length: Math.max(0, Math.min(limit, total - offset)) }, (_, k) => ({ id: `i${offset + k}` }) as Item);
    },
    tagCounts: async () => [
      { tag: "z", count: 2 },
      { tag: "A", count: 1 },
    ],
    stats: async () => ({ total, trash: 1, kinds: {}, favorites: 0, broken: 0 }),
    spaces: async () => [],
    colorSwatches: async () => [{ hex: "#112233", count: 4 }],
    setSpaces: async () => null,
    update: async () => null,
  };
  return { api, offsets };
}

describe("useLibrary", () => {
  it("loads the first page and the counts at mount, then pages on demand", async () => {
    const { api, offsets } = source(450);
    const fail = vi.fn();
    const { result } = renderHook(() => useLibrary(fail, api));
    await waitFor(() => expect(result.current.items).toHaveLength(200));
    expect(result.current.tags).toEqual(["A", "z"]);
    expect(result.current.stats?.trash).toBe(1);
    expect(result.current.swatches).toHaveLength(1);
    expect(result.current.hasMore).toBe(true);
    await act(() => result.current.loadMore());
    await act(() => result.current.loadMore());
    expect(result.current.items).toHaveLength(450);
    expect(result.current.hasMore).toBe(false);
    expect(offsets.slice(-2)).toEqual([200, 400]);
    act(() => result.current.dropItem("i3"));
    expect(result.current.items).toHaveLength(449);
    expect(fail).not.toHaveBeenCalled();
  });

  it("sends list failures to the error toast", async () => {
    const { api } = source(0);
    api.list = async () => {
      throw new Error("database is locked");
    };
    const fail = vi.fn();
    renderHook(() => useLibrary(fail, api));
    await waitFor(() => expect(fail).toHaveBeenCalledWith(new Error("database is locked")));
  });
});
