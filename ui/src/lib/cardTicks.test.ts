import { describe, expect, it } from "vitest";
import { listAsked, listShown, tickTask, tickedBoxes } from "./cardTicks";

/** A send that answers when told to. */
function answer() {
  let done!: () => void;
  let fail!: (e: Error) => void;
  const sent = new Promise<void>((resolve, reject) => {
    done = resolve;
    fail = reject;
  });
  return { send: () => sent, done, fail };
}

describe("card ticks drawn over the list", () => {
  it("keep a landed tick over a list asked before its answer, drop it for one asked after", async () => {
    const a = answer();
    const tick = tickTask("n1", 5, true, a.send);
    const before = listAsked();
    a.done();
    await tick;
    // The list asked for while the tick was on its way may have been read before the write.
    listShown(before);
    expect(tickedBoxes("n1")?.get(5)).toBe(false);
    listShown(listAsked());
    expect(tickedBoxes("n1")).toBeUndefined();
  });

  it("keep a box while another tick of it is on its way; a refused last tick gives the box back to the list", async () => {
    const first = answer();
    const second = answer();
    const one = tickTask("n2", 2, false, first.send);
    const two = tickTask("n2", 2, true, second.send);
    first.done();
    await one;
    listShown(listAsked());
    expect(tickedBoxes("n2")?.get(2)).toBe(false);
    second.fail(new Error("changed elsewhere"));
    await expect(two).rejects.toThrow("changed elsewhere");
    expect(tickedBoxes("n2")).toBeUndefined();
  });
});
