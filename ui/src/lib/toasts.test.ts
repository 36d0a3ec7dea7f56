import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ToastPlan } from "./events";
import { SAVES_TEXT, SaveToastGroup } from "./toasts";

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

  it("starts over after another toast took the place of the burst's", () => {
    group.saved("a", plan("A"));
    vi.advanceTimersByTime(100);
    group.saved("b", plan("B"));
    current = 99; // an error toast replaced it before the count came
    vi.advanceTimersByTime(1000);
    expect(shown.at(-1)).toMatchObject({ text: SAVES_TEXT, n: 2, ids: ["b"], continued: false });
    group.saved("c", plan("C"));
    expect(shown.at(-1)).toMatchObject({ text: SAVES_TEXT, n: 2, continued: false });
    current = 50;
    group.saved("d", plan("D"));
    expect(shown.at(-1)).toMatchObject({ text: "Saved · {title}", n: "D", ids: ["c", "d"], continued: false });
  });
});
