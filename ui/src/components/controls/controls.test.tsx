import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { Trash2, Star } from "lucide-react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Item } from "../../lib/types";
import { ActionMenu } from "./ActionMenu";
import { SelectionToolbar } from "./SelectionToolbar";

afterEach(cleanup);

describe("ActionMenu", () => {
  it("runs a confirmed action only on the second press", () => {
    const purge = vi.fn();
    const close = vi.fn();
    render(
      <ActionMenu
        x={10}
        y={10}
        onClose={close}
        actions={[
          { label: "Favorite", icon: Star, run: vi.fn() },
          "divider",
          { label: "Delete forever", icon: Trash2, danger: true, confirm: "Click again to delete forever", run: purge },
        ]}
      />,
    );
    fireEvent.click(screen.getByText("Delete forever"));
    expect(purge).not.toHaveBeenCalled();
    expect(screen.getByText("Click again to delete forever")).toBeTruthy();
    fireEvent.click(screen.getByText("Click again to delete forever"));
    expect(purge).toHaveBeenCalledTimes(1);
    expect(close).toHaveBeenCalled();
  });

  it("moves with the arrow keys, wrapping, and closes on Escape", () => {
    const close = vi.fn();
    render(
      <ActionMenu
        x={0}
        y={0}
        onClose={close}
        actions={[
          { label: "A", icon: Star, run: vi.fn() },
          { label: "B", icon: Star, run: vi.fn() },
        ]}
      />,
    );
    const [a, b] = screen.getAllByRole("menuitem");
    expect(document.activeElement).toBe(a);
    fireEvent.keyDown(a, { key: "ArrowUp" });
    expect(document.activeElement).toBe(b);
    fireEvent.keyDown(b, { key: "ArrowDown" });
    expect(document.activeElement).toBe(a);
    fireEvent.keyDown(a, { key: "Escape" });
    expect(close).toHaveBeenCalled();
  });
});

describe("SelectionToolbar", () => {
  const item = (favorite: boolean, status = "") => ({ id: Math.random().toString(), favorite, status }) as Item;
  const noop = () => {};
  const props = { onTags: noop, onFavorite: noop, onReadLater: noop, onAddTo: noop, onDelete: noop, onClear: noop };

  it("offers Unfavorite for three favourites and Favorite once one is not", () => {
    const { rerender } = render(<SelectionToolbar {...props} items={[item(true), item(true), item(true)]} />);
    expect(screen.getByText("Unfavorite")).toBeTruthy();
    expect(screen.getByRole("toolbar").getAttribute("aria-label")).toBe("3 selected");
    rerender(<SelectionToolbar {...props} items={[item(true), item(true), item(true), item(false)]} />);
    expect(screen.getByText("Favorite")).toBeTruthy();
  });

  it("applies a non-blank tag text on Enter", () => {
    const onTags = vi.fn();
    render(<SelectionToolbar {...props} onTags={onTags} items={[item(false)]} />);
    fireEvent.click(screen.getByText("Tag"));
    const field = screen.getByPlaceholderText("tags to add, -tag to remove");
    fireEvent.change(field, { target: { value: "red -blue green" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(onTags).toHaveBeenCalledWith("red -blue green");
    expect(screen.queryByPlaceholderText("tags to add, -tag to remove")).toBeNull();
  });
});
