import { afterEach, describe, expect, it } from "vitest";
import de from "../locales/de";
import fr from "../locales/fr";
import { setActiveLanguage } from "./i18n";
import { t } from "./i18n";
import { formatModelSize, meaningReadyText, modelCardView, visionReadyLabel, type ModelCardTexts } from "./modelCard";
import type { AiStatus, LlmStatus } from "./types";

afterEach(() => setActiveLanguage("en"));

describe("formatModelSize", () => {
  it.each([
    [999_999_999, "1,000 MB"],
    [1_000_000_000, "1.0 GB"],
    [217_568_394, "218 MB"],
    [1_571_830_430, "1.6 GB"],
    [0, "0 MB"],
  ])("%d bytes read as %s in English", (bytes, text) => {
    setActiveLanguage("en");
    expect(formatModelSize(bytes)).toBe(text);
  });

  it("writes the decimal and the unit of the interface language", () => {
    setActiveLanguage("de", de);
    expect(formatModelSize(1_571_830_430)).toBe("1,6 GB");
    expect(formatModelSize(999_999_999)).toBe("1.000 MB");
    setActiveLanguage("fr", fr);
    expect(formatModelSize(1_000_000_000)).toBe("1,0 Go");
  });
});

const TEXTS: ModelCardTexts = { busyLabel: "Reading your library", busyText: "BUSY {done}/{n}", readyLabel: "On" };
const status = (state: string, done = 0, total = 0, error = ""): AiStatus => ({ state, done, total, error, size: 217_568_394 });

describe("the model card's states", () => {
  it.each([
    // state, label, dot, button, asks before switching off
    ["off", "Off", "off", "Turn on", false],
    ["downloading", "Downloading", "busy", "Cancel", false],
    ["indexing", "Reading your library", "busy", "Turn off", true],
    ["working", "Reading your library", "busy", "Turn off", true],
    ["ready", "On", "ready", "Turn off", true],
    ["error", "Didn't finish", "error", "Try again", false],
  ])("%s: %s, %s dot, button %s", (state, label, dot, button, asks) => {
    const view = modelCardView(status(state, 1, 2, state === "error" ? "No connection" : ""), TEXTS);
    expect(view.label).toBe(label);
    expect(view.dot).toBe(dot);
    expect(view.button.label).toBe(button);
    expect(view.button.switchOn).toBe(button === "Turn on" || button === "Try again");
    expect(view.button.asks).toBe(asks);
    expect(view.ready).toBe(state === "ready");
    expect(view.error).toBe(state === "error" ? "No connection" : null);
    expect(view.progress !== null).toBe(["downloading", "indexing", "working"].includes(state));
  });

  it("counts a download in sizes and a pass in items", () => {
    const download = modelCardView(status("downloading", 54_392_098, 217_568_394), TEXTS).progress!;
    expect(download.percent).toBeCloseTo(25, 3);
    expect(download.line).toEqual({
      text: "{done} of {total}. You can close Settings, it keeps going.",
      values: { done: "54 MB", total: "218 MB" },
    });
    const pass = modelCardView(status("indexing", 3, 12), TEXTS).progress!;
    expect(pass).toEqual({ percent: 25, line: { text: "BUSY {done}/{n}", values: { done: 3, n: 12 } } });
  });

  it.each([
    [0, 0, 0],
    [5, 0, 0],
    [300, 200, 100],
  ])("a bar of %d done of %d is %d %%", (done, total, percent) => {
    expect(modelCardView(status("downloading", done, total), TEXTS).progress!.percent).toBe(percent);
  });

  it("treats a state it does not know as off", () => {
    expect(modelCardView(status("paused"), TEXTS)).toMatchObject({ label: "Off", dot: "off", progress: null });
  });
});

describe("search by meaning's ready line", () => {
  it("counts the items understood, singular for one, and says nothing before the first", () => {
    expect(meaningReadyText(status("ready", 0, 0))).toBeNull();
    expect(meaningReadyText(status("ready", 1, 1))).toBe("Understands 1 item. Leaves memory after 5 minutes without a search.");
    expect(meaningReadyText(status("ready", 1200, 1200))).toBe("Understands 1,200 items. Leaves memory after 5 minutes without a search.");
  });
});

describe("the vision model's card", () => {
  const llm = (state: string, extra: Partial<LlmStatus> = {}): LlmStatus => ({ ...status(state), awake: false, ...extra });

  it("says working only while the engine answers, idle while it stays loaded after, asleep once stopped", () => {
    expect(visionReadyLabel(llm("ready", { awake: true, answering: true }))).toBe("On, working");
    expect(visionReadyLabel(llm("ready", { awake: true, answering: false }))).toBe("On, idle");
    expect(visionReadyLabel(llm("ready", { awake: true }))).toBe("On, idle");
    expect(visionReadyLabel(llm("ready"))).toBe("On, asleep until needed");
  });

  it("counts and names the pictures given up on, and offers Try again beside Turn off", () => {
    const given = { given_up: 7, given_up_names: ["Harbour", "p2.png"] };
    const ready = modelCardView(llm("ready", given), TEXTS);
    expect(ready.retry).toBe(true);
    expect(ready.button.label).toBe("Turn off");
    expect(ready.error).toBeNull();
    expect(t(ready.givenUp!.text, ready.givenUp!.values)).toBe("7 pictures could not be described: Harbour, p2.png, …");
    const one = modelCardView(llm("ready", { given_up: 1, given_up_names: ["Harbour"] }), TEXTS);
    expect(t(one.givenUp!.text, one.givenUp!.values)).toBe("1 picture could not be described: Harbour");
    // On error the one button is Try again already; while a run works or the feature is off or
    // downloading, nothing is offered.
    const error = modelCardView(llm("error", given), TEXTS);
    expect(error.retry).toBe(false);
    expect(error.button.label).toBe("Try again");
    expect(error.givenUp).not.toBeNull();
    expect(modelCardView(llm("working", given), TEXTS).retry).toBe(false);
    for (const state of ["off", "downloading"]) expect(modelCardView(llm(state, given), TEXTS).givenUp).toBeNull();
    expect(modelCardView(llm("ready"), TEXTS)).toMatchObject({ retry: false, givenUp: null });
  });
});
