// The rules of a model card in Settings, AI: what a status record shows (label, dot, button,
// progress and the lines under it) and how a model's size reads. Texts are English keys.
import { formatLocale, t } from "./i18n";
import type { AiStatus, LlmStatus } from "./types";

/** A byte count as the cards show it: one decimal of GB from 10^9 bytes up, else whole MB. */
export function formatModelSize(bytes: number, locale: string = formatLocale()): string {
  if (bytes >= 1e9) {
    const size = new Intl.NumberFormat(locale, { minimumFractionDigits: 1, maximumFractionDigits: 1 }).format(bytes / 1e9);
    return t("{size} GB", { size });
  }
  return t("{size} MB", { size: new Intl.NumberFormat(locale, { maximumFractionDigits: 0 }).format(Math.round(bytes / 1e6)) });
}

/** The texts a card is given for its busy and ready states (English keys). */
export interface ModelCardTexts {
  busyLabel: string;
  /** Uses {done} and {n}. */
  busyText: string;
  readyLabel: string;
}

export type ModelDot = "ready" | "error" | "off" | "busy";
/** What the card's button does: "on" switches on ("Turn on", "Try again"), "off" switches off. */
export type ModelButton =
  { label: "Turn on" | "Try again"; switchOn: true; asks: false } | { label: "Cancel" | "Turn off"; switchOn: false; asks: boolean };

export interface ModelCardView {
  label: string;
  dot: ModelDot;
  button: ModelButton;
  /** Percent of the bar and the line under it, while downloading or busy. */
  progress: { percent: number; line: { text: string; values: Record<string, string | number> } } | null;
  ready: boolean;
  /** The record's error text on error (untranslated: it is a native text). */
  error: string | null;
  /** A second button, "Try again", beside "Turn off": some work was given up on. */
  retry: boolean;
  /** The line that counts and names what was given up on. */
  givenUp: { text: string; values: Record<string, string | number> } | null;
}

const BUSY = new Set(["indexing", "working"]);

export function progressPercent(done: number, total: number): number {
  return total > 0 ? Math.min(100, (done / total) * 100) : 0;
}

export function modelCardView(status: AiStatus, texts: ModelCardTexts): ModelCardView {
  const state = status.state;
  const busy = BUSY.has(state);
  const view: ModelCardView = {
    label: "Off",
    dot: "off",
    button: { label: "Turn on", switchOn: true, asks: false },
    progress: null,
    ready: false,
    error: null,
    retry: false,
    givenUp: null,
  };
  if (busy) {
    view.label = texts.busyLabel;
    view.dot = "busy";
    view.button = { label: "Turn off", switchOn: false, asks: true };
    view.progress = {
      percent: progressPercent(status.done, status.total),
      line: { text: texts.busyText, values: { done: status.done, n: status.total } },
    };
  } else if (state === "downloading") {
    view.label = "Downloading";
    view.dot = "busy";
    view.button = { label: "Cancel", switchOn: false, asks: false };
    view.progress = {
      percent: progressPercent(status.done, status.total),
      line: {
        text: "{done} of {total}. You can close Settings, it keeps going.",
        values: { done: formatModelSize(status.done), total: formatModelSize(status.total) },
      },
    };
  } else if (state === "ready") {
    view.label = texts.readyLabel;
    view.dot = "ready";
    view.button = { label: "Turn off", switchOn: false, asks: true };
    view.ready = true;
  } else if (state === "error") {
    view.label = "Didn't finish";
    view.dot = "error";
    view.button = { label: "Try again", switchOn: true, asks: false };
    view.error = status.error;
  }
  const given = "given_up" in status ? ((status as LlmStatus).given_up ?? 0) : 0;
  if (given > 0 && state !== "off" && state !== "downloading") {
    const names = (status as LlmStatus).given_up_names ?? [];
    view.givenUp = {
      text: "{n} pictures could not be described: {names}",
      values: { n: given, names: names.join(", ") + (given > names.length ? ", …" : "") },
    };
    view.retry = view.button.label === "Turn off" && !busy;
  }
  return view;
}

/** The ready label of the vision model: working while it answers, idle while it stays loaded after, else asleep. */
export function visionReadyLabel(status: LlmStatus): string {
  if (!status.awake) return "On, asleep until needed";
  return status.answering ? "On, working" : "On, idle";
}

/** The ready line of search by meaning: how many items it understands, none before the first. */
export function meaningReadyText(status: AiStatus): string | null {
  if (status.done <= 0) return null;
  return t("Understands {n} items. Leaves memory after 5 minutes without a search.", { n: status.done });
}
