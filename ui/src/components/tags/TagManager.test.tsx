import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { TagManager } from "./TagManager";

afterEach(cleanup);

const counts = [
  { tag: "food", count: 3 },
  { tag: "cook", count: 2 },
];

function setup() {
  const rename = vi.fn();
  const close = vi.fn();
  render(<TagManager tagCounts={counts} rename={rename} show={() => {}} close={close} />);
  return { rename, close };
}

describe("TagManager", () => {
  it("shows the merge line, sends the normalised name, and keeps the page open on Escape in the field", () => {
    const { rename, close } = setup();
    fireEvent.click(screen.getByLabelText("Rename #cook"));
    const field = screen.getByLabelText("New name for #cook");
    fireEvent.change(field, { target: { value: "Food" } });
    expect(screen.getByText("Merges into #food (3 items)")).toBeTruthy();
    fireEvent.keyDown(field, { key: "Escape" });
    expect(close).not.toHaveBeenCalled();
    expect(screen.queryByLabelText("New name for #cook")).toBeNull();

    fireEvent.click(screen.getByLabelText("Rename #cook"));
    const again = screen.getByLabelText("New name for #cook");
    fireEvent.change(again, { target: { value: " Cooking Tips " } });
    fireEvent.keyDown(again, { key: "Enter" });
    expect(rename).toHaveBeenCalledWith("cook", "cooking-tips");

    fireEvent.keyDown(window, { key: "Escape" });
    expect(close).toHaveBeenCalledOnce();
  });

  it("needs two presses on the same row to remove a tag", () => {
    const { rename } = setup();
    fireEvent.click(screen.getByLabelText("Delete #food"));
    expect(screen.getByLabelText("Delete #food").getAttribute("title")).toBe("Click again to remove #food from 3 items");
    fireEvent.click(screen.getByLabelText("Delete #cook"));
    expect(screen.getByLabelText("Delete #food").getAttribute("title")).toBe("Delete tag");
    expect(rename).not.toHaveBeenCalled();
    fireEvent.click(screen.getByLabelText("Delete #cook"));
    expect(rename).toHaveBeenCalledWith("cook", "");
  });
});
