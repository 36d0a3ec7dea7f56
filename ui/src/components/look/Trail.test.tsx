import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeTransport } from "../../test/fakeTransport";
import { nativeTransport, setTransport } from "../../lib/transport";
import type { Item } from "../../lib/types";
import { Trail } from "./Trail";

const item = (id: string, title: string) =>
  ({
    id,
    kind: "bookmark",
    title,
    url: `https://e.org/${id}`,
    domain: "e.org",
    content: "",
    description: "",
    image_path: "",
    image_url: "",
    colors: [],
    created_at: 0,
  }) as unknown as Item;

beforeEach(() => {
  Element.prototype.scrollIntoView = () => {};
});
afterEach(() => {
  cleanup();
  setTransport(nativeTransport);
});

describe("Trail", () => {
  it("skips the whole trail, drops late answers and climbs back", async () => {
    const answers: ((v: unknown) => void)[] = [];
    const { calls } = installFakeTransport({ pebble_hole: () => new Promise((r) => answers.push(r)) });
    render(<Trail start={item("a", "Start")} open={() => {}} save={() => {}} close={() => {}} />);
    await act(async () => answers[0]([item("b", "Second"), item("c", "Third")]));
    expect(screen.queryByText("Climb back up (↑)")).toBeNull();
    fireEvent.keyDown(window, { key: "ArrowRight" });
    fireEvent.keyDown(window, { key: "Enter" });
    expect(calls.at(-1)?.args).toEqual({ id: "c", skip: ["a", "c"] });
    expect(screen.getByText("1 level down")).toBeTruthy();
    fireEvent.keyDown(window, { key: "ArrowUp" });
    expect(screen.getByText("at the edge")).toBeTruthy();
    // The answer for the step that was left arrives late and is not shown.
    await act(async () => answers[1]([item("z", "Late")]));
    expect(screen.queryByText("Late")).toBeNull();
    await act(async () => answers[2]([]));
    expect(
      screen.getByText("This is the bottom of the hole: nothing else here is like it. Climb back up, or save the trail."),
    ).toBeTruthy();
  });
});
