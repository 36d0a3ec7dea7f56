import { afterEach, describe, expect, it } from "vitest";
import { resetTransitionCost, SLOW_TRANSITION_MS, viewTransitionsOn, withViewTransition, type Clock } from "./viewTransition";

afterEach(resetTransitionCost);

/**
 * A document whose transitions capture the old state in `capture` ms, get on screen `setup` ms
 * later and draw their first frame in `frame` ms.
 */
function fakeDocument(setup: number, frame: number, capture = 0) {
  let time = 0;
  const started: string[] = [];
  const skipped: string[] = [];
  const frames: (() => void)[] = [];
  const clock: Clock = { now: () => time, nextFrame: (then) => frames.push(then) };
  const doc = {
    documentElement: { dataset: {} },
    startViewTransition(change: () => void) {
      const name = `t${started.length}`;
      started.push(name);
      time += capture;
      change();
      const ready = Promise.resolve().then(() => void (time += setup));
      return { ready, finished: new Promise(() => {}), skipTransition: () => skipped.push(name) };
    },
  } as unknown as Document;
  const settle = async () => {
    await Promise.resolve();
    await Promise.resolve();
    time += frame;
    frames.splice(0).forEach((f) => f());
  };
  return { doc, clock, started, skipped, settle };
}

describe("view transitions", () => {
  it.each([
    ["slow snapshots", SLOW_TRANSITION_MS + 1, 16],
    ["a slow first frame", 10, SLOW_TRANSITION_MS + 1],
    ["a slow capture of the old state", 0, 16, SLOW_TRANSITION_MS + 1],
  ])("skip a transition with %s and make later changes at once", async (_, setup, frame, capture = 0) => {
    const f = fakeDocument(setup, frame, capture);
    let changes = 0;
    withViewTransition(() => changes++, f.doc, f.clock);
    await f.settle();
    expect(f.skipped).toEqual(["t0"]);
    withViewTransition(() => changes++, f.doc, f.clock);
    expect([changes, f.started.length, viewTransitionsOn(f.doc)]).toEqual([2, 1, false]);
  });

  it("keep transitions that fit the frame budget", async () => {
    const f = fakeDocument(20, 16, 10);
    withViewTransition(() => {}, f.doc, f.clock);
    await f.settle();
    withViewTransition(() => {}, f.doc, f.clock);
    expect([f.skipped, f.started.length]).toEqual([[], 2]);
  });
});
