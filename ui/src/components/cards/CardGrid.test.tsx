import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { createRef, useRef } from "react";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { Item } from "../../lib/types";
import { CardGrid, type CardGridProps } from "./CardGrid";

// jsdom lays nothing out: the grid is given a width of three columns at card size 2, and observers
// that never report.
const width = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "clientWidth");
beforeAll(() => {
  Object.defineProperty(HTMLElement.prototype, "clientWidth", { configurable: true, get: () => 1000 });
  for (const name of ["ResizeObserver", "IntersectionObserver"] as const)
    (globalThis as Record<string, unknown>)[name] ??= class {
      observe() {}
      unobserve() {}
      disconnect() {}
    };
});
afterAll(() => {
  if (width) Object.defineProperty(HTMLElement.prototype, "clientWidth", width);
});
afterEach(cleanup);

const item = (id: string, title = id): Item =>
  ({
    id,
    kind: "bookmark",
    url: `https://${id}.example/`,
    domain: `${id}.example`,
    title,
    description: "",
    content: "",
    note: "",
    tags: [],
    image_path: "",
    image_url: "",
    aspect: 0,
    margins: [],
    status: "",
    progress: 0,
    favorite: false,
    words: 0,
  }) as unknown as Item;

function props(items: Item[], dealKey = ""): CardGridProps {
  const none = () => {};
  return {
    items,
    view: "grid",
    size: 2,
    selection: new Set(),
    lead: [],
    fresh: new Set(),
    cursor: null,
    trash: false,
    hasMore: false,
    loadMore: none,
    scroller: createRef<HTMLElement>(),
    dealKey,
    onOpen: none,
    onMenu: none,
    onFavorite: none,
    onSelect: none,
    onDragStart: none,
    onTask: () => Promise.resolve(true),
  };
}

const cardOf = (root: HTMLElement, id: string) => root.querySelector<HTMLElement>(`[data-id="${id}"]`)!;
/** Each column's card ids, top to bottom. */
const columns = (root: HTMLElement) =>
  [...root.querySelectorAll<HTMLElement>("[data-loaded] > div > div")].map((col) =>
    [...col.querySelectorAll<HTMLElement>("[data-id]")].map((el) => el.dataset.id),
  );

describe("CardGrid across reloads", () => {
  const old = ["a", "b", "c", "d", "e", "f"].map((id) => item(id));

  it("deals a fresh list left to right and keeps each card's element when new saves come at the top", () => {
    const { container, rerender } = render(<CardGrid {...props(old)} />);
    expect(columns(container)).toEqual([
      ["a", "d"],
      ["b", "e"],
      ["c", "f"],
    ]);
    const before = new Map(old.map((it) => [it.id, cardOf(container, it.id)]));
    rerender(<CardGrid {...props([item("n1"), item("n2"), ...old])} />);
    expect(columns(container)).toEqual([
      ["n1", "a", "d"],
      ["n2", "b", "e"],
      ["c", "f"],
    ]);
    for (const [id, el] of before) expect(cardOf(container, id)).toBe(el);
  });

  it("keeps the others in place when a card goes, and draws a changed card in its place", () => {
    const { container, rerender } = render(<CardGrid {...props(old)} />);
    const e = cardOf(container, "e");
    const changed = item("d", "a new title");
    rerender(<CardGrid {...props([old[0], old[2], changed, old[4], old[5]])} />);
    expect(columns(container)).toEqual([["a", "d"], ["e"], ["c", "f"]]);
    expect(cardOf(container, "e")).toBe(e);
    expect(cardOf(container, "d").getAttribute("aria-label")).toContain("a new title");
  });

  it("deals afresh for a new filter", () => {
    const { container, rerender } = render(<CardGrid {...props(old, "one")} />);
    rerender(<CardGrid {...props([item("n1"), ...old], "two")} />);
    expect(columns(container)).toEqual([
      ["n1", "c", "f"],
      ["a", "d"],
      ["b", "e"],
    ]);
  });
});

describe("CardGrid in its scroller", () => {
  it("draws the cards the scroller is scrolled to, and lets go of those far above", async () => {
    const items = Array.from({ length: 90 }, (_, i) => item(`i${i}`));
    // jsdom has no layout: the grid's box moves up as far as the scroller is scrolled.
    let scrolled = 0;
    const rect = vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const top = this.hasAttribute("data-loaded") ? -scrolled : 0;
      return { top, bottom: top, left: 0, right: 0, width: 0, height: 0, x: 0, y: top, toJSON: () => ({}) } as DOMRect;
    });
    function InScroller() {
      const scroller = useRef<HTMLDivElement>(null);
      return (
        <div ref={scroller} data-testid="scroller">
          <CardGrid {...props(items)} scroller={scroller} />
        </div>
      );
    }
    try {
      const { container, getByTestId } = render(<InScroller />);
      await act(async () => {});
      expect(cardOf(container, "i0")).toBeTruthy();
      expect(cardOf(container, "i89")).toBeNull();

      scrolled = 3000;
      fireEvent.scroll(getByTestId("scroller"));
      await vi.waitFor(() => expect(cardOf(container, "i89")).toBeTruthy());
      expect(cardOf(container, "i0")).toBeNull();
    } finally {
      rect.mockRestore();
    }
  });
});
