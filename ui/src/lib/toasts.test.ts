import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ToastPlan } from "./events";
import { replacesShown, SAVES_TEXT, SaveToastGroup, ShownToast, toastDuration, type Toast } from "./toasts";

const plan = (title: string): ToastPlan => ({ text: "Saved · {title}", values: { title }, icon: "circle-check" });

describe("toasts of saves in a burst", () => {
  let shown: { text: string; n?: string | number; ids: string[]; continued: boolean; at: number }[];
  let current: number;
  let group: SaveToastGroup;
  beforeEach(() => {
    vi.useFakeTimers({ now: 0 });
    shown = [];
    current = 0;
    group = new SaveToastGroup(
      (p, ids, continued) => {
        shown.push({ text: p.text, n: p.values?.n ?? p.values?.title, ids, continued, at: Date.now() });
        return ++current;
      },
      (id) => id === current,
    );
  });
  afterEach(() => {
    group.dispose();
    vi.useRealTimers();
  });

  it("shows a lone save's own toast, and a later lone save its own again", () => {
    group.saved("a", plan("A"));
    vi.advanceTimersByTime(3000);
    group.saved("b", plan("B"));
    expect(shown).toEqual([
      { text: "Saved · {title}", n: "A", ids: ["a"], continued: false, at: 0 },
      { text: "Saved · {title}", n: "B", ids: ["b"], continued: false, at: 3000 },
    ]);
  });

  it("tells a burst as one growing count, updated at most once a second", () => {
    // 25 saves a second for two seconds
    for (let i = 0; i < 50; i++) {
      group.saved(`s${i}`, plan(`S${i}`));
      vi.advanceTimersByTime(40);
    }
    vi.advanceTimersByTime(1000);
    expect(shown.map(({ text, n, continued }) => [text, n, continued])).toEqual([
      ["Saved · {title}", "S0", false],
      [SAVES_TEXT, 25, true],
      [SAVES_TEXT, 50, true],
    ]);
    expect(shown.flatMap((s) => s.ids)).toEqual(Array.from({ length: 50 }, (_, i) => `s${i}`));
    expect(shown.map((s) => s.at)).toEqual([0, 1000, 2000]);
  });

  it("keeps counting while another toast takes the burst's place, and starts over once the burst ended", () => {
    group.saved("a", plan("A"));
    vi.advanceTimersByTime(100);
    group.saved("b", plan("B"));
    current = 99; // a refusal took the burst's place before the count came
    vi.advanceTimersByTime(1000);
    expect(shown.at(-1)).toMatchObject({ text: SAVES_TEXT, n: 2, ids: ["b"], continued: false });
    current = 98;
    group.saved("c", plan("C"));
    group.saved("d", plan("D"));
    vi.advanceTimersByTime(1000);
    expect(shown.at(-1)).toMatchObject({ text: SAVES_TEXT, n: 4, ids: ["c", "d"], continued: false });
    // A hundred saves, a refusal among them: the last count tells all hundred.
    for (let i = 4; i < 100; i++) {
      if (i === 50) current = 97;
      group.saved(`s${i}`, plan(`S${i}`));
      vi.advanceTimersByTime(30);
    }
    vi.advanceTimersByTime(1000);
    expect(shown.at(-1)).toMatchObject({ text: SAVES_TEXT, n: 100 });
    vi.advanceTimersByTime(3000);
    group.saved("e", plan("E"));
    expect(shown.at(-1)).toMatchObject({ text: "Saved · {title}", n: "E", ids: ["e"], continued: false });
  });
});

describe("an error toast", () => {
  it("stays while its words take to read, and is not replaced by other news meanwhile", () => {
    expect(toastDuration({ tone: "error", text: "Short." })).toBe(5000);
    const long = "Not saved: notes.pdf, photo.heic, archive.zip and 7 more files are not pictures or text.";
    expect(toastDuration({ tone: "error", text: long })).toBeGreaterThan(5000);
    expect(replacesShown({ tone: "error" }, { tone: "normal" })).toBe(false);
    expect(replacesShown({ tone: "error" }, { tone: "error" })).toBe(true);
    expect(replacesShown({ tone: "normal" }, { tone: "error" })).toBe(true);
    expect(replacesShown(null, { tone: "normal" })).toBe(true);
  });
});

describe("the toast on screen", () => {
  const toast = (id: number, tone: Toast["tone"] = "normal", text = `toast ${id}`): Toast => ({ id, text, tone });
  beforeEach(() => vi.useFakeTimers({ now: 0 }));
  afterEach(() => vi.useRealTimers());

  it("keeps a refusal up until read or closed, then shows the news that came meanwhile", () => {
    const shown = new ShownToast();
    const text = () => shown.slot.get()?.text ?? null;
    shown.show(toast(1, "error", "Not saved: a.zip is not a picture or text."));
    shown.show(toast(2));
    shown.show(toast(3));
    expect(text()).toBe("Not saved: a.zip is not a picture or text.");
    expect(shown.showing(3)).toBe(false);
    vi.advanceTimersByTime(4999);
    expect(text()).toBe("Not saved: a.zip is not a picture or text.");
    vi.advanceTimersByTime(1);
    // Only the latest news: the count that grew replaced the one before.
    expect(text()).toBe("toast 3");
    expect(shown.showing(3)).toBe(true);
    shown.show(toast(4, "error"));
    shown.show(toast(5));
    shown.hide();
    expect(text()).toBe("toast 5");
    vi.advanceTimersByTime(2800);
    expect(text()).toBeNull();
    shown.dispose();
  });

  it("lets an error replace other news, and news replace news", () => {
    const shown = new ShownToast();
    shown.show(toast(1));
    shown.show(toast(2));
    expect(shown.slot.get()?.id).toBe(2);
    shown.show(toast(3, "error"));
    expect(shown.slot.get()?.id).toBe(3);
    shown.dispose();
  });
});
