// The side panel's typing that is not stored yet, handed to the native side as it goes. What the
// native side holds at a way out (a quit, the page loaded again, a web process that dies) is kept
// there as a recovered copy, so nothing typed goes with the page.
import { api } from "./api";
import type { Fields } from "./panel";

export interface Draft {
  kind: string;
  /** Each version of the fields the user typed and the item does not hold. */
  texts: Fields[];
}

const sameFields = (a: Fields, b: Fields) => a.title === b.title && a.content === b.content && a.note === b.note && a.tags === b.tags;

/**
 * What the panel holds of an item and has not stored: the text an edit was refused with (another
 * program saved the item meanwhile) and the editor's unsaved text; nothing when everything is stored.
 */
export function draftOf(kind: string, fields: Fields, dirty: boolean, refused: Fields | null): Draft | null {
  const texts: Fields[] = [];
  if (refused) texts.push(refused);
  if (dirty && !(refused && sameFields(refused, fields))) texts.push(fields);
  return texts.length ? { kind, texts } : null;
}

type Send = (id: string, draft: Draft | null) => Promise<unknown>;

/**
 * Sends each item's newest draft, one request at a time: drafts made while one is on its way are
 * sent next, only the newest of them, and a draft equal to the last one sent is not sent again.
 */
export class DraftKeeper {
  private wanted = new Map<string, { draft: Draft | null; json: string }>();
  private sent = new Map<string, string>();
  private active = false;
  private done: Promise<void> = Promise.resolve();

  /** `tell` hears "sending" while a draft is on its way, else the ids whose drafts the native side holds. */
  constructor(
    private readonly send: Send,
    private readonly tell: (state: string) => void = () => {},
  ) {}

  /** Resolves once the native side holds this draft of the item (or a newer one). */
  update(id: string, draft: Draft | null): Promise<void> {
    this.wanted.set(id, { draft, json: JSON.stringify(draft) });
    if (!this.active) {
      this.active = true;
      this.tell("sending");
      this.done = this.pump();
    }
    return this.done;
  }

  private async pump(): Promise<void> {
    for (;;) {
      const next = [...this.wanted].find(([id, w]) => this.sent.get(id) !== w.json);
      if (!next) {
        // In the same turn as the check: an update from here on starts a new pump.
        this.active = false;
        this.tell(
          [...this.sent]
            .filter(([, json]) => json !== "null")
            .map(([id]) => id)
            .join(" "),
        );
        return;
      }
      const [id, { draft, json }] = next;
      try {
        await this.send(id, draft);
      } catch {
        // A native side that cannot be reached is tried again with the next change.
      }
      this.sent.set(id, json);
    }
  }
}

/** The page's keeper; the root element's data-drafts tells its state, so a test or a tool can wait
 *  for a hand-over to end instead of guessing a time. */
export const windowDrafts = new DraftKeeper(
  (id, draft) => (draft ? api.keepDraft(id, draft.kind, draft.texts) : api.dropDraft(id)),
  (state) => {
    if (typeof document !== "undefined") document.documentElement.dataset.drafts = state;
  },
);
