// Site icons by domain, loaded from site_icons; readers subscribe to reloads.
import { fileSrc } from "./helpers";
import type { SiteIcon } from "./types";

export interface SiteIconEntry {
  src: string;
  color: string;
}

function sameIcons(a: Map<string, SiteIconEntry>, b: Map<string, SiteIconEntry>): boolean {
  if (a.size !== b.size) return false;
  for (const [domain, icon] of a) {
    const other = b.get(domain);
    if (!other || other.src !== icon.src || other.color !== icon.color) return false;
  }
  return true;
}

export class Store {
  private map = new Map<string, SiteIconEntry>();
  private listeners = new Set<() => void>();
  private version = 0;

  get(domain: string): SiteIconEntry | undefined {
    return this.map.get(domain);
  }

  snapshot = () => this.version;

  subscribe = (fn: () => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  private loading: Promise<void> | null = null;
  /** the reader of the read asked for while one runs */
  private again: (() => Promise<Record<string, SiteIcon>>) | null = null;

  /**
   * Reads the icons again. Every save ends with a reload, many a second under a stream of saves:
   * one read runs at a time, and the reloads asked for meanwhile make one more read after it.
   */
  reload(load: () => Promise<Record<string, SiteIcon>>): Promise<void> {
    if (this.loading) {
      this.again = load;
      return this.loading;
    }
    const run = async () => {
      try {
        for (let next: typeof load | null = load; next; next = this.again) {
          this.again = null;
          await this.read(next);
        }
      } finally {
        this.loading = null;
      }
    };
    this.loading = run();
    return this.loading;
  }

  private async read(load: () => Promise<Record<string, SiteIcon>>): Promise<void> {
    let next = new Map<string, SiteIconEntry>();
    try {
      const answer = await load();
      for (const [domain, icon] of Object.entries(answer ?? {})) {
        if (icon?.path) next.set(domain, { src: fileSrc(icon.path), color: icon.color ?? "" });
      }
    } catch {
      next = new Map();
    }
    // Every save ends with a reload; the cards redraw only when an icon really came or went.
    if (sameIcons(this.map, next)) return;
    this.map = next;
    this.version++;
    for (const fn of [...this.listeners]) fn();
  }
}

export const SiteIconStore = new Store();
