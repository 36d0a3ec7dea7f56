// The library list and its counts, loaded page by page. Pure state with subscribers: the React hook
// `useLibrary` only subscribes to it. A generation number drops answers that arrive too late.
import { listAsked, listShown } from "./cardTicks";
import { emptyFilter, sameFilter } from "./filter";
import type { Filter, Item, LibraryStats, Patch, Space, Swatch, TagCount } from "./types";

export const PAGE_SIZE = 200;
/** The window's refreshes after changes elsewhere start at least this many ms apart. */
export const REFRESH_SPACING = 1000;
const ANIMATE_LIMIT = 300;
/** How often the end of the first sync after the start is asked for while it runs. */
export const SYNC_POLL_MS = 1000;

export interface LibraryApi {
  list(filter: Filter, offset: number, limit: number): Promise<Item[]>;
  tagCounts(): Promise<TagCount[]>;
  stats(): Promise<LibraryStats>;
  spaces(): Promise<Space[]>;
  colorSwatches(): Promise<Swatch[]>;
  setSpaces(spaces: Space[]): Promise<unknown>;
  update(id: string, patch: Patch): Promise<unknown>;
  /** Whether the first sync of the library after the start still runs; a source without it never syncs. */
  syncing?(): Promise<boolean>;
}

export interface LibrarySnapshot {
  filter: Filter;
  items: Item[];
  hasMore: boolean;
  tags: string[];
  tagCounts: TagCount[];
  stats: LibraryStats | null;
  spaces: Space[];
  swatches: Swatch[];
  /** The first sync after the start still runs: the index may not hold every item yet. */
  syncing: boolean;
  /**
   * The id of the saved search the user opened (from Spaces, the palette, or by saving the view),
   * kept while only the query changes since; empty otherwise.
   */
  openedSearch: string;
  /**
   * The filter the items shown were read for. It changes with the list itself, not before it, so
   * the grid deals a new view afresh when its cards arrive.
   */
  listFilter: Filter;
}

/** What the library page shows when it has no cards. */
export type EmptyView = "no-match" | "welcome" | "reading" | null;

/**
 * The welcome screen is for a library known to be empty: while the first sync after the start runs,
 * an empty index only means its rows are not there yet, and the page says it is reading the library.
 */
export function emptyView(p: { filtered: boolean; total: number | undefined; syncing: boolean }): EmptyView {
  if (p.filtered) return "no-match";
  if (p.syncing) return "reading";
  return p.total === 0 ? "welcome" : null;
}

export const SPACES_NOT_READ = "Your Spaces couldn't be read yet (a sync may be running). Try again in a moment.";

/** Tag names in plain code-unit order (upper case before lower case), as the tag lists show them. */
export function sortedTags(counts: TagCount[]): string[] {
  return counts.map((c) => c.tag).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

/** Whether two values read from JSON hold the same data. */
function sameData(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a);
  if (ka.length !== Object.keys(b).length) return false;
  return ka.every((k) => Object.hasOwn(b, k) && sameData((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]));
}

/**
 * The list read again, with each item that did not change kept as the very record shown now, so
 * its card does not draw again; the list shown now itself when nothing changed at all.
 */
export function keepUnchanged(shown: Item[], read: Item[]): Item[] {
  const byId = new Map(shown.map((it) => [it.id, it]));
  let same = shown.length === read.length;
  const list = read.map((it, i) => {
    const old = byId.get(it.id);
    const kept = old && sameData(old, it) ? old : it;
    if (kept !== shown[i]) same = false;
    return kept;
  });
  return same ? shown : list;
}

let earlyFirstPage: Promise<Item[]> | null = null;

/**
 * Asks for the first page of the unfiltered library at once, while the page is still being built;
 * the first store to load that page takes the answer instead of asking again. The answer is handed
 * over once `ready` settles too (what the cards need to draw, such as the library root).
 */
export function askFirstPageEarly(list: LibraryApi["list"], ready: Promise<unknown> = Promise.resolve()): void {
  const settled = ready.then(
    () => {},
    () => {},
  );
  earlyFirstPage = list(emptyFilter, 0, PAGE_SIZE).then(
    (items) => settled.then(() => items),
    (error: unknown) => settled.then(() => Promise.reject(error)),
  );
  earlyFirstPage.then(
    () => performance.mark("first page answered"),
    () => {}, // a failure is met by asking again
  );
}

function takeEarlyFirstPage(filter: Filter, offset: number): Promise<Item[]> | null {
  if (filter !== emptyFilter || offset !== 0) return null;
  const early = earlyFirstPage;
  earlyFirstPage = null;
  return early;
}

/** A list read from the top, for the reload of that generation. */
interface ListAnswer {
  generation: number;
  filter: Filter;
  items: Item[];
  hasMore: boolean;
  /** When it was asked for, for the card ticks it shows (`listAsked`). */
  asked: number;
}

export class LibraryStore {
  private state: LibrarySnapshot = {
    filter: emptyFilter,
    items: [],
    hasMore: false,
    tags: [],
    tagCounts: [],
    stats: null,
    spaces: [],
    swatches: [],
    syncing: false,
    openedSearch: "",
    listFilter: emptyFilter,
  };
  private generation = 0;
  private pageLoading = false;
  private spacesRead = false;
  private animatePending = false;
  private listeners = new Set<() => void>();
  /** the refresh that runs, and whether another change came while it ran */
  private refreshing: Promise<void> | null = null;
  private refreshAgain = false;
  private syncTimer: ReturnType<typeof setTimeout> | null = null;
  private refreshStarted = -Infinity;

  constructor(
    private readonly api: LibraryApi,
    private readonly fail: (error: unknown) => void,
    /** runs a state change, inside a view transition when one is wanted and available */
    private readonly transition: (change: () => void) => void = (change) => change(),
    /** the least time in ms from the start of one refresh to the start of the next */
    private readonly refreshSpacing = 0,
  ) {
    this.state.syncing = api.syncing !== undefined;
  }

  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  snapshot = (): LibrarySnapshot => this.state;

  private set(part: Partial<LibrarySnapshot>): void {
    this.state = { ...this.state, ...part };
    for (const fn of [...this.listeners]) fn();
  }

  /** Shows the filter; the saved search named by opened (if any) counts as the one opened. */
  setFilter(filter: Filter, opened = ""): void {
    this.set({ filter, openedSearch: opened });
    void this.reload(false);
  }

  /**
   * Merges part into the filter; the change animates only with few items loaded. Typing a query
   * keeps the opened saved search; any other change ends it unless opened names the one it opens.
   */
  updateFilter(part: Partial<Filter>, animate = true, opened?: string): void {
    this.animatePending = animate && this.state.items.length <= ANIMATE_LIMIT;
    const queryOnly = Object.keys(part).every((k) => k === "query");
    this.setFilter({ ...this.state.filter, ...part }, opened ?? (queryOnly ? this.state.openedSearch : ""));
  }

  /** The view on screen was just saved as the search id: it is the one opened now. */
  markOpened(id: string): void {
    this.set({ openedSearch: id });
  }

  /**
   * Reads the side data again and applies what changed in one update, so the page redraws once
   * per refresh, and not at all when nothing changed.
   */
  async refreshCounts(list: ListAnswer | null = null): Promise<void> {
    const before = this.state;
    const part: Partial<LibrarySnapshot> = {};
    const changed = <K extends keyof LibrarySnapshot>(key: K, value: LibrarySnapshot[K]) => {
      if (JSON.stringify(value) !== JSON.stringify(before[key])) part[key] = value;
    };
    // Asked before the counts, so the end of the sync is shown together with counts read after it.
    let syncEnded = false;
    if (before.syncing) {
      if (await this.stillSyncing()) this.followSync();
      else {
        part.syncing = false;
        syncEnded = true;
      }
    }
    const tasks: Promise<void>[] = [
      this.api.tagCounts().then((tagCounts) => {
        changed("tagCounts", tagCounts);
        if (part.tagCounts) part.tags = sortedTags(tagCounts);
      }, this.fail),
      this.api.stats().then((stats) => changed("stats", stats), this.fail),
      this.api.spaces().then((spaces) => {
        this.spacesRead = true;
        changed("spaces", spaces);
      }, this.fail),
      this.api.colorSwatches().then((swatches) => changed("swatches", swatches), this.fail),
    ];
    await Promise.all(tasks);
    // What the user changed meanwhile (the spaces, say) stays: it is newer than these answers.
    for (const key of Object.keys(part) as (keyof LibrarySnapshot)[]) if (this.state[key] !== before[key]) delete part[key];
    // The list read before the counts goes with them, unless a newer reload came meanwhile.
    if (list && list.generation === this.generation) Object.assign(part, this.listChange(list));
    if (Object.keys(part).length > 0) this.set(part);
    // The sync's change may have been announced before the page listened (its first page is asked
    // for before the page is built), or not at all: the list is read again once its end is known.
    if (syncEnded) void this.refresh();
  }

  /**
   * Reloads the list from the top; with counts it keeps the user's scroll depth. The counts are
   * asked after the list, so the page never waits behind figures of the whole library.
   */
  private async stillSyncing(): Promise<boolean> {
    try {
      return (await this.api.syncing?.()) ?? false;
    } catch {
      return false;
    }
  }

  /** A sync that ends without changing a row sends no change: its end is asked for until it comes. */
  private followSync(): void {
    if (this.syncTimer !== null) return;
    this.syncTimer = setTimeout(() => {
      this.syncTimer = null;
      void this.stillSyncing().then((syncing) => (syncing ? this.followSync() : this.refreshCounts()));
    }, SYNC_POLL_MS);
  }

  async reload(withCounts = false): Promise<void> {
    try {
      await this.reloadList(withCounts);
    } finally {
      if (withCounts) await this.refreshCounts();
    }
  }

  /**
   * A reload with counts that shows the list and the counts in one update, so the page draws once
   * for both: for the refreshes after changes elsewhere, which nobody waits for.
   */
  private async reloadTogether(): Promise<void> {
    let list: ListAnswer | null = null;
    try {
      list = await this.readList(true);
    } finally {
      await this.refreshCounts(list);
    }
  }

  /**
   * A reload with counts after the library changed elsewhere. Changes can come many times a
   * second (saves from the extension, background jobs): at most one refresh runs at a time, and the
   * changes that come meanwhile make one more run after it, which sees the state of that moment.
   * Runs start at least refreshSpacing apart: under a stream of saves the page reloads and redraws
   * a few times a second at most, and stays free to answer the user in between.
   */
  refresh(): Promise<void> {
    if (this.refreshing) {
      this.refreshAgain = true;
      return this.refreshing;
    }
    const run = async () => {
      try {
        do {
          this.refreshAgain = false;
          const wait = this.refreshStarted + this.refreshSpacing - Date.now();
          if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
          this.refreshAgain = false;
          this.refreshStarted = Date.now();
          await this.reloadTogether();
        } while (this.refreshAgain);
      } finally {
        this.refreshing = null;
      }
    };
    this.refreshing = run();
    return this.refreshing;
  }

  private async reloadList(withCounts: boolean): Promise<void> {
    const list = await this.readList(withCounts);
    if (!list) return;
    const animate = this.animatePending;
    this.animatePending = false;
    const change = this.listChange(list);
    if (!animate && Object.keys(change).length === 0) return;
    const apply = () => this.set(change);
    if (animate) this.transition(apply);
    else apply();
  }

  /** Reads the list from the top; null when it failed or a newer reload overtook it. */
  private async readList(withCounts: boolean): Promise<ListAnswer | null> {
    const generation = ++this.generation;
    const asked = listAsked();
    const want = withCounts ? Math.max(PAGE_SIZE, this.state.items.length) : PAGE_SIZE;
    const filter = this.state.filter;
    const loaded: Item[] = [];
    try {
      while (loaded.length < want) {
        const early = takeEarlyFirstPage(filter, loaded.length);
        const ask = () => this.api.list(filter, loaded.length, PAGE_SIZE);
        const page = early ? await early.catch(ask) : await ask();
        if (generation !== this.generation) return null;
        loaded.push(...page);
        if (page.length < PAGE_SIZE) break;
      }
    } catch (err) {
      if (generation === this.generation) this.fail(err);
      return null;
    }
    if (generation !== this.generation) return null;
    const hasMore = loaded.length >= want && loaded.length % PAGE_SIZE === 0 && loaded.length > 0;
    return { generation, filter, items: loaded, hasMore, asked };
  }

  /** What showing a list read changes: nothing when it holds the same items as shown. */
  private listChange(list: ListAnswer): Partial<LibrarySnapshot> {
    listShown(list.asked);
    const items = keepUnchanged(this.state.items, list.items);
    const view = sameFilter(list.filter, this.state.listFilter) ? {} : { listFilter: list.filter };
    if (items === this.state.items && list.hasMore === this.state.hasMore) return view;
    return { items, hasMore: list.hasMore, ...view };
  }

  async loadMore(): Promise<void> {
    if (!this.state.hasMore || this.pageLoading) return;
    const generation = this.generation;
    this.pageLoading = true;
    try {
      const page = await this.api.list(this.state.filter, this.state.items.length, PAGE_SIZE);
      if (generation !== this.generation) return;
      this.set({ items: [...this.state.items, ...page], hasMore: page.length === PAGE_SIZE });
    } catch (err) {
      if (generation === this.generation) this.fail(err);
    } finally {
      this.pageLoading = false;
    }
  }

  /** Optimistic edit: the card changes at once, the file follows. */
  async patchItem(id: string, patch: Patch): Promise<void> {
    this.set({ items: this.state.items.map((it) => (it.id === id ? { ...it, ...patch } : it)) });
    try {
      await this.api.update(id, patch);
    } catch (err) {
      this.fail(err);
      await this.reload(true);
      return;
    }
    if ("favorite" in patch || "tags" in patch || "status" in patch) await this.reload(true);
  }

  dropItem(id: string): void {
    this.set({ items: this.state.items.filter((it) => it.id !== id) });
  }

  /** Replaces the whole list of spaces; refused until the spaces were read once, so none is lost. */
  async saveSpaces(spaces: Space[]): Promise<boolean> {
    if (!this.spacesRead) {
      this.fail(new Error(SPACES_NOT_READ));
      void this.refreshCounts();
      return false;
    }
    this.set({ spaces });
    try {
      await this.api.setSpaces(spaces);
      return true;
    } catch (err) {
      this.fail(err);
      return false;
    }
  }
}
