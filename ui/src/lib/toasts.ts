// Toast timing and error text: one toast at a time, a new one replaces the shown one, except that an
// error is not replaced by news of another kind before it has been read or closed.
import type { ToastPlan } from "./events";
import { tMessage } from "./i18n";
import { ValueSlot } from "./valueSlot";

export interface ToastAction {
  label: string;
  run: () => void;
}

export interface Toast {
  id: number;
  text: string;
  icon?: string;
  picture?: string;
  tone: "normal" | "error";
  action?: ToastAction;
  /** It tells on what the toast before it told (a count that grew): it shows at once, without coming in again. */
  continued?: boolean;
}

export function toastDuration(toast: Pick<Toast, "action" | "tone"> & { text?: string }): number {
  if (toast.action) return 6000;
  // An error may name several files: it stays as long as its words take to read.
  return toast.tone === "error" ? Math.max(5000, 1500 + 60 * (toast.text?.length ?? 0)) : 2800;
}

/** Whether `next` takes the place of the shown toast now, or waits until that one is gone. */
export function replacesShown(shown: Pick<Toast, "tone"> | null, next: Pick<Toast, "tone">): boolean {
  return !shown || shown.tone !== "error" || next.tone === "error";
}

/** The text of a failed command, translated: native error texts double as translation keys. */
export function errorText(error: unknown): string {
  const text = error instanceof Error ? error.message : typeof error === "string" ? error : String(error);
  return tMessage(text);
}

/** A toast that tells of a growing burst of saves is brought up to date at most this often. */
export const SAVE_GROUP_UPDATE_MS = 1000;

export const SAVES_TEXT = "{n} items saved";

/**
 * The toasts of saves that come in a burst (from the browser extension, say): the first save of a
 * burst shows its own toast at once; the saves that follow while a toast of the burst still shows
 * are told together as "{n} items saved", brought up to date at most once a second, so a stream
 * of saves neither makes a toast per save nor keeps a toast coming in again. The count runs on while
 * another toast (a refusal, say) stands in the burst's place: it ends only when no save came for as
 * long as its toast shows. With each toast go the ids saved since the one before, for the cards to
 * mark as fresh.
 */
export class SaveToastGroup {
  private count = 0;
  private ids: string[] = [];
  /** the shown toast of the burst and when it hides */
  private toastId = 0;
  private hidesAt = -Infinity;
  private lastShown = -Infinity;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    /** shows a toast (continued: it replaces this burst's shown toast) and answers its id */
    private readonly show: (plan: ToastPlan, ids: string[], continued: boolean) => number,
    /** whether the toast of that id still shows */
    private readonly showing: (toastId: number) => boolean,
    private readonly now: () => number = () => Date.now(),
  ) {}

  saved(id: string, plan: ToastPlan): void {
    this.ids.push(id);
    const now = this.now();
    if (now >= this.hidesAt) {
      this.stopTimer();
      this.count = 1;
      this.emit(plan, false, now);
      return;
    }
    this.count++;
    if (this.timer !== null) return;
    const wait = this.lastShown + SAVE_GROUP_UPDATE_MS - now;
    if (wait <= 0) this.emitCount(now);
    else
      this.timer = setTimeout(() => {
        this.timer = null;
        this.emitCount(this.now());
      }, wait);
  }

  /** Stops a pending update (the window goes away). */
  dispose(): void {
    this.stopTimer();
  }

  private stopTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private emitCount(now: number): void {
    const continued = this.showing(this.toastId);
    this.emit({ text: SAVES_TEXT, values: { n: this.count }, icon: "circle-check" }, continued, now);
  }

  private emit(plan: ToastPlan, continued: boolean, now: number): void {
    const ids = this.ids;
    this.ids = [];
    this.lastShown = now;
    this.hidesAt = now + toastDuration({ tone: "normal" });
    this.toastId = this.show(plan, ids, continued);
  }
}

/**
 * The toast on screen, in a slot only the toast view reads, with its timer: one at a time. News that
 * comes while an error is read waits until the error is gone (the latest news only).
 */
export class ShownToast {
  readonly slot = new ValueSlot<Toast | null>(null);
  private timer: ReturnType<typeof setTimeout> | undefined;
  private shownId = 0;
  private waiting: Toast | null = null;

  /** Shows the toast, or keeps it for after the shown error; answers its id. */
  show(next: Toast): number {
    if (replacesShown(this.slot.get(), next)) this.display(next);
    else this.waiting = next;
    return next.id;
  }

  /** Whether the toast of that id is on screen. */
  showing = (id: number): boolean => id !== 0 && this.shownId === id;

  /** Takes the shown toast away (closed, or its action ran); news that waited shows then. */
  hide = (): void => {
    clearTimeout(this.timer);
    this.shownId = 0;
    this.slot.set(null);
    this.next();
  };

  dispose(): void {
    clearTimeout(this.timer);
  }

  private display(toast: Toast): void {
    clearTimeout(this.timer);
    this.shownId = toast.id;
    this.slot.set(toast);
    this.timer = setTimeout(() => {
      if (this.shownId !== toast.id) return;
      this.shownId = 0;
      this.slot.set(null);
      this.next();
    }, toastDuration(toast));
  }

  private next(): void {
    const after = this.waiting;
    this.waiting = null;
    if (after) this.display(after);
  }
}
