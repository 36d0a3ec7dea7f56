import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState, type ReactElement } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { deferred, preloadDeferred } from "./deferred";

afterEach(cleanup);

/** Renders inside an awaited act, as React wants for a render that may suspend. */
async function draw(ui: ReactElement) {
  let out: ReturnType<typeof render> | null = null;
  await act(async () => void (out = render(ui)));
  return out!;
}

function Counter({ label }: { label: string }) {
  const [n, setN] = useState(0);
  return <button onClick={() => setN(n + 1)}>{`${label} ${n}`}</button>;
}

/** A part whose fetch the test ends by hand: fail() once, then load(). */
function manual() {
  let settle: { resolve: (c: typeof Counter) => void; reject: (e: Error) => void } | null = null;
  let asked = 0;
  const Part = deferred(
    () =>
      new Promise<typeof Counter>((resolve, reject) => {
        asked++;
        settle = { resolve, reject };
      }),
  );
  return {
    Part,
    asked: () => asked,
    load: () => act(async () => settle!.resolve(Counter)),
    fail: () => act(async () => settle!.reject(new Error("chunk missing"))),
  };
}

describe("deferred parts of the window", () => {
  it("draw nothing until fetched, then the part, which keeps its state when the window redraws", async () => {
    const part = manual();
    const { rerender } = await draw(<part.Part label="panel" />);
    expect(screen.queryByRole("button")).toBeNull();
    await part.load();
    fireEvent.click(screen.getByRole("button", { name: "panel 0" }));
    rerender(<part.Part label="panel" />);
    expect(screen.getByRole("button", { name: "panel 1" })).toBeTruthy();
    expect(part.asked()).toBe(1);
  });

  it("draw in their first frame once preloaded, and a failed fetch is tried again on first use", async () => {
    const part = manual();
    const preloaded = preloadDeferred();
    await part.fail();
    await preloaded; // a failure is not the preload's to report
    expect(part.asked()).toBe(1);

    await draw(<part.Part label="palette" />);
    expect(screen.queryByRole("button")).toBeNull();
    expect(part.asked()).toBe(2);
    await part.load();
    cleanup();

    // Now loaded: drawn in the same render, without a frame of nothing in between.
    render(<part.Part label="palette" />);
    expect(screen.getByRole("button", { name: "palette 0" })).toBeTruthy();
    expect(part.asked()).toBe(2);
  });
});
