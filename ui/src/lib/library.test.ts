import { describe, expect, it, vi } from "vitest";
import { emptyFilter } from "./filter";
import {
  LibraryStore,
  askFirstPageEarly,
  PAGE_SIZE,
  SPACES_NOT_READ,
  SYNC_POLL_MS,
  emptyView,
  keepUnchanged,
  sortedTags,
  type LibraryApi,
  type LibrarySnapshot,
} from "./library";
import type { Filter, Item, Space } from "./types";

function item(n: number): Item {
  return { id: `i${n}`, kind: "note", title: `t${n}`, favorite: false, tags: "", status: "" } as Item;
}

/** A library of `total` items answering list_items pages from offset/limit. */
function fakeApi(total: number, over: Partial<LibraryApi> = {}) {
  const calls: { offset: number; limit: number; filter: Filter }[] = [];
  let size = total;
  const api: LibraryApi & { calls: typeof calls; resize(n: number): void } = {
    calls,
    resize(n: number) {
      size = n;
    },
    list: async (filter, offset, limit) => {
      calls.push({ filter, offset, limit });
      return Array.from({ length: Math.max(0, Math.min(limit, size - offset)) }, (_, k) => item(offset + k));
    },
    tagCounts: async () => [
      { tag: "b", count: 1 },
      { tag: "B", count: 5 },
      { tag: "a", count: 2 },
    ],
    stats: async () => ({ total: size, trash: 0, kinds: {}, favorites: 0, broken: 0 }),
    spaces: async () => [],
    colorSwatches: async () => [],
    setSpaces: async () => null,
    update: async () => null,
    ...over,
  };
  return api;
}

describe("LibraryStore paging", () => {
  it("loads one page, then more pages until a short one", async () => {
    const api = fakeApi(450);
    const store = new LibraryStore(api, vi.fn());
    await store.reload(false);
    expect(store.snapshot().items).toHaveLength(200);
    expect(store.snapshot().hasMore).toBe(true);
    await store.loadMore();
    await store.loadMore();
    expect(store.snapshot().items).toHaveLength(450);
    expect(store.snapshot().hasMore).toBe(false);
    expect(api.calls.map((c) => c.offset)).toEqual([0, 200, 400]);
  });

  it("reloads with counts at the user's depth and stops early at a short page", async () => {
    const api = fakeApi(1000);
    const store = new LibraryStore(api, vi.fn());
    await store.reload(false);
    for (let i = 0; i < 3; i++) await store.loadMore();
    api.resize(650);
    // 800 loaded; now trim the list to 650 as if 150 left elsewhere
    store.dropItem("i0");
    api.calls.length = 0;
    await store.reload(true);
    expect(api.calls.map((c) => [c.offset, c.limit])).toEqual([
      [0, PAGE_SIZE],
      [200, PAGE_SIZE],
      [400, PAGE_SIZE],
      [600, PAGE_SIZE],
    ]);
    expect(store.snapshot().items).toHaveLength(650);
    expect(store.snapshot().hasMore).toBe(false);
  });

  it("says there may be more only when the count reached a multiple of a page", async () => {
    for (const [total, hasMore] of [
      [0, false],
      [199, false],
      [200, true],
    ] as const) {
      const store = new LibraryStore(fakeApi(total), vi.fn());
      await store.reload(true);
      expect(store.snapshot().hasMore, `total ${total}`).toBe(hasMore);
    }
  });

  it("drops an answer that arrives after a newer reload", async () => {
    let release!: () => void;
    const slow = new Promise<void>((r) => (release = r));
    const api = fakeApi(5);
    const list = api.list;
    let first = true;
    api.list = async (f, o, l) => {
      if (first) {
        first = false;
        await slow;
        return [item(99)];
      }
      return list(f, o, l);
    };
    const store = new LibraryStore(api, vi.fn());
    const stale = store.reload(false);
    store.updateFilter({ kind: "note" }, false);
    await vi.waitFor(() => expect(store.snapshot().items).toHaveLength(5));
    release();
    await stale;
    expect(store.snapshot().items.map((i) => i.id)).not.toContain("i99");
    expect(store.snapshot().filter.kind).toBe("note");
  });

  it("sorts tag names by code unit, upper case first", () => {
    expect(
      sortedTags([
        { tag: "b", count: 1 },
        { tag: "B", count: 1 },
        { tag: "ä", count: 1 },
        { tag: "a", count: 1 },
      ]),
    ).toEqual(["B", "a", "b", "ä"]);
  });

  it("animates a filter change only with at most 300 items loaded", async () => {
    const transition = vi.fn((change: () => void) => change());
    const store = new LibraryStore(fakeApi(1000), vi.fn(), transition);
    await store.reload(false);
    store.updateFilter({ favorite: true });
    await vi.waitFor(() => expect(transition).toHaveBeenCalledTimes(1));
    await store.loadMore();
    await store.loadMore();
    store.updateFilter({ favorite: false });
    await new Promise((r) => setTimeout(r, 0));
    expect(transition).toHaveBeenCalledTimes(1);
    store.updateFilter({ kind: "quote" }, false);
    await new Promise((r) => setTimeout(r, 0));
    expect(transition).toHaveBeenCalledTimes(1);
  });
});

describe("LibraryStore edits", () => {
  it("patches at once, reloads with counts after a favourite, and reloads on failure", async () => {
    const fail = vi.fn();
    const api = fakeApi(3);
    const store = new LibraryStore(api, fail);
    await store.reload(false);
    const update = vi.spyOn(api, "update");
    const pending = store.patchItem("i1", { favorite: true });
    expect(store.snapshot().items[1].favorite).toBe(true);
    await pending;
    expect(update).toHaveBeenCalledWith("i1", { favorite: true });
    expect(store.snapshot().stats?.total).toBe(3);

    api.update = async () => {
      throw new Error("disk full");
    };
    await store.patchItem("i2", { title: "x" });
    expect(fail).toHaveBeenCalledWith(new Error("disk full"));
    expect(store.snapshot().items[2].title).toBe("t2");
  });

  it("refuses to save spaces before they were read, so none is lost", async () => {
    const fail = vi.fn();
    const setSpaces = vi.fn(async () => null);
    const api = fakeApi(0, { setSpaces, spaces: () => new Promise<Space[]>(() => {}) });
    const store = new LibraryStore(api, fail);
    const space = { id: "s", name: "S", filter: emptyFilter, manual: false };
    expect(await store.saveSpaces([space])).toBe(false);
    expect(fail).toHaveBeenCalledWith(new Error(SPACES_NOT_READ));
    expect(setSpaces).not.toHaveBeenCalled();
    expect(store.snapshot().spaces).toEqual([]);
  });

  it("saves spaces once they were read", async () => {
    const setSpaces = vi.fn(async () => null);
    const store = new LibraryStore(fakeApi(0, { setSpaces }), vi.fn());
    await store.refreshCounts();
    const space = { id: "s", name: "S", filter: emptyFilter, manual: true };
    expect(await store.saveSpaces([space])).toBe(true);
    expect(setSpaces).toHaveBeenCalledWith([space]);
    expect(store.snapshot().spaces).toEqual([space]);
  });
});

/** A promise and its resolver, to answer a call when the test says so. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe("LibraryStore refresh after changes elsewhere", () => {
  /** An API whose list calls wait until the test answers them; every call is logged by name. */
  function heldApi() {
    const log: string[] = [];
    const pending: { answer: () => void }[] = [];
    let size = 3;
    const api = fakeApi(0, {
      list: (_filter, offset, limit) => {
        log.push("list");
        const wait = deferred<Item[]>();
        const n = size;
        pending.push({ answer: () => wait.resolve(Array.from({ length: Math.min(limit, n - offset) }, (_, k) => item(k))) });
        return wait.promise;
      },
      stats: async () => {
        log.push("stats");
        return { total: size, trash: 0, kinds: {}, favorites: 0, broken: 0 } as never;
      },
      tagCounts: async () => (log.push("tags"), []),
      spaces: async () => (log.push("spaces"), []),
      colorSwatches: async () => (log.push("swatches"), []),
    });
    const flush = () => new Promise((r) => setTimeout(r, 0));
    return {
      api,
      log,
      setSize: (n: number) => (size = n),
      /** answers the oldest waiting list call, then lets the store run on */
      async answer() {
        await flush();
        pending.shift()!.answer();
        await flush();
      },
      waiting: () => pending.length,
    };
  }

  it("runs one refresh at a time, then one more for all the changes that came meanwhile", async () => {
    const h = heldApi();
    const store = new LibraryStore(h.api, vi.fn());
    const first = store.refresh();
    // Twenty changes while the first refresh waits for its list: none starts a call of its own.
    const later = Array.from({ length: 20 }, () => store.refresh());
    await Promise.resolve();
    expect(h.log).toEqual(["list"]);
    h.setSize(5);
    await h.answer();
    // The first refresh finished its counts; exactly one more run follows, with the newest state.
    expect(h.log.filter((c) => c === "list")).toHaveLength(2);
    expect(h.waiting()).toBe(1);
    await h.answer();
    await Promise.all([first, ...later]);
    expect(h.log.filter((c) => c === "list")).toHaveLength(2);
    expect(h.log.filter((c) => c === "stats")).toHaveLength(2);
    expect(store.snapshot().items).toHaveLength(5);
    expect(store.snapshot().stats?.total).toBe(5);
    // Once idle, the next change refreshes at once again.
    void store.refresh();
    await Promise.resolve();
    expect(h.waiting()).toBe(1);
    await h.answer();
  });

  it("starts refreshes at least the spacing apart, one run for all the changes of the wait", async () => {
    vi.useFakeTimers();
    try {
      const api = fakeApi(3);
      const store = new LibraryStore(api, vi.fn(), undefined, 1000);
      await store.refresh();
      expect(api.calls).toHaveLength(1);
      await vi.advanceTimersByTimeAsync(100);
      const changes = Array.from({ length: 10 }, () => store.refresh());
      await vi.advanceTimersByTimeAsync(800);
      expect(api.calls).toHaveLength(1);
      await vi.advanceTimersByTimeAsync(100);
      await Promise.all(changes);
      expect(api.calls).toHaveLength(2);
      // After a quiet spell longer than the spacing, a change refreshes at once.
      await vi.advanceTimersByTimeAsync(5000);
      await store.refresh();
      expect(api.calls).toHaveLength(3);
    } finally {
      vi.useRealTimers();
    }
  });

  it("asks for the counts only after the list has its page", async () => {
    const h = heldApi();
    const store = new LibraryStore(h.api, vi.fn());
    const done = store.reload(true);
    await Promise.resolve();
    expect(h.log).toEqual(["list"]);
    await h.answer();
    await done;
    expect(h.log.slice(1).sort()).toEqual(["spaces", "stats", "swatches", "tags"]);
  });

  it("still refreshes the counts when a newer reload overtook the list", async () => {
    const h = heldApi();
    const store = new LibraryStore(h.api, vi.fn());
    const counted = store.reload(true);
    await Promise.resolve();
    store.updateFilter({ query: "x" }, false);
    await h.answer(); // the counted reload's list, now stale
    await h.answer(); // the filter's list
    await counted;
    expect(h.log.filter((c) => c === "stats")).toHaveLength(1);
  });
});

describe("a reload of the list", () => {
  const rec = (id: string, o: Record<string, unknown> = {}) =>
    ({ id, kind: "bookmark", title: id, tags: ["x"], margins: [0.1, 0, 0, 0], ...o }) as unknown as Item;

  it("keeps the record of every item that did not change, and the list itself when none did", () => {
    const shown = [rec("a"), rec("b"), rec("c")];
    expect(keepUnchanged(shown, [rec("a"), rec("b"), rec("c")])).toBe(shown);
    const next = keepUnchanged(shown, [rec("n"), rec("a"), rec("b", { tags: ["x", "y"] }), rec("c", { margins: [0.1, 0, 0, 0.2] })]);
    expect(next.map((it) => it.id)).toEqual(["n", "a", "b", "c"]);
    expect(next[1]).toBe(shown[0]);
    expect(next[2]).not.toBe(shown[1]);
    expect(next[2].tags).toEqual(["x", "y"]);
    expect(next[3]).not.toBe(shown[2]);
    // a field that came or went is a change too
    expect(keepUnchanged(shown, [rec("a", { extra: 1 }), rec("b"), rec("c")])[0]).not.toBe(shown[0]);
    // the same records in another order are a new list
    const turned = keepUnchanged(shown, [rec("c"), rec("b"), rec("a")]);
    expect(turned).not.toBe(shown);
    expect(turned[0]).toBe(shown[2]);
  });

  it("tells the page nothing when a refresh reads the same list, and once for a new list and its counts", async () => {
    const api = fakeApi(150);
    const store = new LibraryStore(api, () => {});
    await store.reload(true);
    const items = store.snapshot().items;
    const heard = vi.fn();
    store.subscribe(heard);
    await store.refresh();
    expect(heard).not.toHaveBeenCalled();
    api.resize(151);
    await store.refresh();
    // the new list and the new counts come in one update
    expect(heard).toHaveBeenCalledTimes(1);
    expect(store.snapshot().stats?.total).toBe(151);
    expect(store.snapshot().items).toHaveLength(151);
    expect(
      store
        .snapshot()
        .items.slice(0, 150)
        .every((it, i) => it === items[i]),
    ).toBe(true);
  });
});

describe("LibraryStore side data", () => {
  it("applies the side data in one update, and none when nothing changed", async () => {
    const store = new LibraryStore(fakeApi(3), vi.fn());
    await store.reload(true);
    const updates = vi.fn();
    store.subscribe(updates);
    await store.refreshCounts();
    expect(updates).not.toHaveBeenCalled();
    const api = fakeApi(4);
    const changed = new LibraryStore(api, vi.fn());
    changed.subscribe(updates);
    await changed.refreshCounts();
    expect(updates).toHaveBeenCalledTimes(1);
    expect(changed.snapshot().stats?.total).toBe(4);
    expect(changed.snapshot().tags).toEqual(["B", "a", "b"]);
  });

  it("keeps spaces the user saved while the answers were on their way", async () => {
    const answers = [deferred<Space[]>(), deferred<Space[]>()];
    let call = 0;
    const store = new LibraryStore(fakeApi(1, { spaces: () => answers[call++].promise }), vi.fn());
    const first = store.refreshCounts();
    answers[0].resolve([]);
    await first;
    const second = store.refreshCounts();
    const mine = [{ id: "s1", name: "Mine" } as Space];
    expect(await store.saveSpaces(mine)).toBe(true);
    answers[1].resolve([]); // read before the save reached the native side
    await second;
    expect(store.snapshot().spaces).toEqual(mine);
  });
});

describe("the first sync after the start", () => {
  it.each([
    ["a filter with no match", { filtered: true, total: 0, syncing: true }, "no-match"],
    ["an empty index while the sync runs", { filtered: false, total: 0, syncing: true }, "reading"],
    ["counts not read yet while the sync runs", { filtered: false, total: undefined, syncing: true }, "reading"],
    ["an empty library once the sync ended", { filtered: false, total: 0, syncing: false }, "welcome"],
    ["counts not read yet", { filtered: false, total: undefined, syncing: false }, null],
    ["a library with items", { filtered: false, total: 3, syncing: false }, null],
  ])("with %s the empty page shows %s", (_, p, expected) => {
    expect(emptyView(p)).toBe(expected);
  });

  it("never takes the index for an empty library before the sync has ended, even when it ends without a change", async () => {
    vi.useFakeTimers();
    try {
      let running = true;
      const api = fakeApi(0, { syncing: async () => running });
      const store = new LibraryStore(api, vi.fn());
      const seen: LibrarySnapshot[] = [];
      store.subscribe(() => seen.push(store.snapshot()));
      expect(store.snapshot().syncing).toBe(true);
      await store.reload(true);
      expect(emptyView({ filtered: false, total: store.snapshot().stats?.total, syncing: store.snapshot().syncing })).toBe("reading");

      // The sync fills the index and ends; no change event reaches the page.
      api.resize(500);
      running = false;
      await vi.advanceTimersByTimeAsync(SYNC_POLL_MS);
      expect(store.snapshot().syncing).toBe(false);
      expect(store.snapshot().stats?.total).toBe(500);
      await vi.advanceTimersByTimeAsync(0);
      expect(store.snapshot().items.length).toBeGreaterThan(0);
      expect(seen.filter((s) => !s.syncing && (s.stats?.total ?? 0) === 0)).toEqual([]);
      // Nothing is asked once it ended.
      const asked = vi.fn(async () => true);
      api.syncing = asked;
      await store.refreshCounts();
      await vi.advanceTimersByTimeAsync(SYNC_POLL_MS * 3);
      expect(asked).not.toHaveBeenCalled();
    } finally {
      vi.useRealTimers();
    }
  });

  it("shows an empty library as empty once its sync ended, and at once where nothing syncs", async () => {
    const ended = new LibraryStore(fakeApi(0, { syncing: async () => false }), vi.fn());
    await ended.reload(true);
    expect(ended.snapshot().syncing).toBe(false);
    const plain = new LibraryStore(fakeApi(0), vi.fn());
    expect(plain.snapshot().syncing).toBe(false);
  });
});

describe("the first page asked for early", () => {
  it("is taken once by the first unfiltered load, and asked again when it failed", async () => {
    const api = fakeApi(3);
    askFirstPageEarly(api.list);
    expect(api.calls).toHaveLength(1);
    const store = new LibraryStore(api, vi.fn());
    await store.reload(false);
    expect(store.snapshot().items.map((i) => i.id)).toEqual(["i0", "i1", "i2"]);
    expect(api.calls).toHaveLength(1);
    await store.reload(false);
    expect(api.calls).toHaveLength(2);

    const fail = vi.fn();
    askFirstPageEarly(() => Promise.reject(new Error("not yet")));
    const again = new LibraryStore(api, fail);
    await again.reload(false);
    expect(again.snapshot().items).toHaveLength(3);
    expect(fail).not.toHaveBeenCalled();
  });

  it("hands its cards over only once what they need is ready, answered or failed", async () => {
    for (const answer of ["answered", "failed"]) {
      const api = fakeApi(3);
      let ready!: () => void;
      askFirstPageEarly(
        answer === "answered" ? api.list : () => Promise.reject(new Error("not yet")),
        new Promise<void>((r) => (ready = r)),
      );
      const store = new LibraryStore(api, vi.fn());
      const loading = store.reload(false);
      await new Promise((r) => setTimeout(r, 20));
      expect(store.snapshot().items).toHaveLength(0);
      expect(api.calls).toHaveLength(answer === "answered" ? 1 : 0);
      ready();
      await loading;
      expect(store.snapshot().items).toHaveLength(3);
      expect(api.calls).toHaveLength(1);
    }
  });

  it("is not taken for a filtered load", async () => {
    const early = fakeApi(3);
    askFirstPageEarly(early.list);
    const api = fakeApi(5);
    const store = new LibraryStore(api, vi.fn());
    store.setFilter({ ...emptyFilter, query: "x" });
    await vi.waitFor(() => expect(api.calls).toHaveLength(1));
    expect(api.calls[0].filter.query).toBe("x");
    await store.reload(false); // the filter stays: the early page is still not the one wanted
    expect(store.snapshot().items).toHaveLength(5);
  });
});

describe("LibraryStore view of the list shown", () => {
  it("changes the list's filter with its items, not before them: the grid deals the new view afresh", async () => {
    const held: { filter: Filter; answer: (items: Item[]) => void }[] = [];
    const api = fakeApi(0, {
      list: (filter) => new Promise<Item[]>((answer) => held.push({ filter, answer })),
    });
    const store = new LibraryStore(api, vi.fn());
    // (a filtered first view: the unfiltered one may take the page asked for early, at start)
    store.updateFilter({ kind: "note" }, false);
    held.shift()!.answer([item(1), item(2), item(3)]);
    await vi.waitFor(() => expect(store.snapshot().items).toHaveLength(3));
    expect(store.snapshot().listFilter.kind).toBe("note");

    store.updateFilter({ kind: "", space: "c1" }, false);
    // The old cards stay under the old view until the collection's list comes.
    expect(store.snapshot().filter.space).toBe("c1");
    expect(store.snapshot().listFilter.space).toBe("");
    held.shift()!.answer([item(2), item(3)]);
    await vi.waitFor(() => expect(store.snapshot().items).toHaveLength(2));
    expect(store.snapshot().listFilter.space).toBe("c1");

    // A reload of the same view keeps it (places stay while the same view grows).
    const before = store.snapshot().listFilter;
    void store.reload(false);
    held.shift()!.answer([item(4), item(2), item(3)]);
    await vi.waitFor(() => expect(store.snapshot().items).toHaveLength(3));
    expect(store.snapshot().listFilter).toBe(before);
  });
});
