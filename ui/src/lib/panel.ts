// The side panel's editing rules: what a save sends, the save queue, tags.
import { trackSave } from "./pendingEdits";
import type { Item, Patch } from "./types";

export const AUTOSAVE_MS = 600;
export const PANEL_CLOSE_MS = 220;

export interface Fields {
  title: string;
  content: string;
  note: string;
  tags: string;
}

/** The changed fields; content only for quotes and notes, whose body the panel edits. */
export function patchOf(fields: Fields, baseline: Fields | null, kind: string): Patch {
  if (!baseline) return {};
  const p: Patch = {};
  if (fields.title !== baseline.title) p.title = fields.title;
  if ((kind === "quote" || kind === "note") && fields.content !== baseline.content) p.content = fields.content;
  if (fields.note !== baseline.note) p.note = fields.note;
  if (fields.tags !== baseline.tags) p.tags = fields.tags;
  return p;
}

export const isEmptyPatch = (p: Patch) => Object.keys(p).length === 0;

/** The native side's answer to an edit made on text that changed since it was read. */
export const EDIT_CONFLICT = "This item was changed elsewhere while you were editing it";

/** The native side's answer to an edit of an item whose file another program deleted or moved. */
export const ITEM_GONE = "This item's file is gone";

/** What the patch was made on: the baseline's values of the fields it changes. */
export function baseOf(patch: Patch, baseline: Fields): Patch {
  const base: Patch = {};
  for (const key of ["title", "content", "note", "tags"] as const) if (key in patch) base[key] = baseline[key];
  return base;
}

/** Tags as the item file stores them: lower case, no "#", each once, single spaces. */
const storedTags = (tags: string) =>
  [
    ...new Set(
      tags
        .toLowerCase()
        .split(/[\s,]+/)
        .map((t) => t.replace(/^#+/, ""))
        .filter(Boolean),
    ),
  ].join(" ");

/** Whether two sets of fields are the same once stored (texts trimmed, tags normalised). */
export function sameStored(a: Fields, b: Fields): boolean {
  return (
    a.title.trim() === b.title.trim() &&
    a.content.trim() === b.content.trim() &&
    a.note.trim() === b.note.trim() &&
    storedTags(a.tags) === storedTags(b.tags)
  );
}

export type SaveState = "idle" | "saving" | "saved";

/**
 * Saves run one after another. The baseline moves forward before the request, so edits made while
 * it runs form the next patch; a failed save puts the old baseline back, so its edits stay pending.
 */
export class SaveQueue {
  private chain: Promise<void> = Promise.resolve();
  baseline: Fields | null = null;
  /** A save is on its way to the native side. */
  sending = false;
  /** The error text of the last failed save ("" after a save that went through). */
  failure = "";

  constructor(
    private readonly kind: string,
    private readonly send: (patch: Patch, base: Patch) => Promise<unknown>,
    private readonly current: () => Fields,
    private readonly report: (state: SaveState, error: string | null) => void,
  ) {}

  private conflict: (mine: Fields, base: Fields) => void = () => {};

  /** Called when an edit is refused because the stored text changed since `base` was read; nothing
   *  more is saved until `rebase`. The answer removes the handler. */
  onRefused(handler: (mine: Fields, base: Fields) => void): () => void {
    this.conflict = handler;
    return () => {
      if (this.conflict === handler) this.conflict = () => {};
    };
  }

  /** The fields as stored now: what the next edits are made on. */
  rebase(stored: Fields): void {
    this.baseline = stored;
  }

  dirty(): boolean {
    return this.baseline !== null && !isEmptyPatch(patchOf(this.current(), this.baseline, this.kind));
  }

  /** Forgets the pending edits: nothing more is saved. */
  discard(): void {
    this.baseline = null;
  }

  save(): Promise<void> {
    this.chain = this.chain.then(async () => {
      const fields = this.current();
      const before = this.baseline;
      const patch = patchOf(fields, before, this.kind);
      if (!before || isEmptyPatch(patch)) return;
      this.baseline = { ...fields };
      this.report("saving", null);
      this.sending = true;
      try {
        await this.send(patch, baseOf(patch, before));
        this.failure = "";
        this.report("saved", "");
      } catch (err) {
        const message = err instanceof Error ? err.message : String(err);
        if (message === EDIT_CONFLICT) {
          this.baseline = null;
          this.report("idle", "");
          this.conflict(fields, before);
          return;
        }
        this.baseline = before;
        this.failure = message;
        this.report("idle", message);
      } finally {
        this.sending = false;
      }
    });
    return trackSave(this.chain);
  }
}

/** Tags as the item stores them: white space inside a tag becomes "-", tags joined by one space. */
export function joinTags(tags: string[]): string {
  return tags
    .map((t) => t.trim().replace(/\s+/g, "-"))
    .filter(Boolean)
    .join(" ");
}

export function splitTags(text: string): string[] {
  return text.split(/\s+/).filter(Boolean);
}

/** Adds a typed tag (without a leading "#") unless empty or already present ignoring case. */
export function addTag(tags: string[], typed: string): string[] {
  const tag = typed.trim().replace(/^#+/, "").trim().replace(/\s+/g, "-");
  if (!tag) return tags;
  if (tags.some((t) => t.toLowerCase() === tag.toLowerCase())) return tags;
  return [...tags, tag];
}

/** Suggestions not yet among the item's tags (compared lower-cased, "#" and commas ignored). */
export function freshSuggestions<T extends { tag: string }>(suggestions: T[], tagsText: string): T[] {
  const have = new Set(
    tagsText
      .toLowerCase()
      .split(/[\s,]+/)
      .filter(Boolean)
      .map((t) => t.replace(/^#/, "")),
  );
  return suggestions.filter((s) => !have.has(s.tag));
}

/** An emptied quote or note goes to the Trash when its panel closes. */
export function trashOnClose(kind: string, baseline: Fields | null, fields: Fields): boolean {
  return (kind === "quote" || kind === "note") && baseline !== null && !fields.content.trim() && !fields.title.trim();
}

export const asksSummary = (item: Pick<Item, "kind" | "words">) => item.kind === "bookmark" && item.words > 300;
