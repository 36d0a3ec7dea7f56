import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { renderNote } from "./markdown";

// The native task toggle and this renderer must number the boxes of a note the same way: the
// shared fixture lists, per note body, the lines of its boxes in numbering order.
interface Case {
  name: string;
  body: string;
  boxes: number[];
}

const cases = JSON.parse(readFileSync(join(__dirname, "../../../tests/fixtures/task_boxes/boxes.json"), "utf8")) as Case[];

describe("task boxes match the native numbering", () => {
  it.each(cases.map((c) => [c.name, c] as const))("%s", (_name, c) => {
    const doc = new DOMParser().parseFromString(renderNote(c.body), "text/html");
    const boxes = [...doc.querySelectorAll("span.task")];
    expect(boxes.map((b) => b.getAttribute("data-task"))).toEqual(c.boxes.map((_, i) => String(i)));
    const lines = c.body.split(/\r?\n/);
    const checked = c.boxes.map((line) => /\[[xX]\]/.test(lines[line - 1]));
    expect(boxes.map((b) => b.getAttribute("aria-checked") === "true")).toEqual(checked);
  });
});

// The note with every kind of block: only the two real task items are boxes; the look-alikes in
// an HTML comment and an HTML block are shown as text, and the native toggle skips them too.
describe("the every-block-kind note", () => {
  it("draws exactly its two task items", () => {
    const file = readFileSync(join(__dirname, "../../../tests/fixtures/item_files/every_block_kind.md"), "utf8");
    const body = file.slice(file.indexOf("\n---\n", 3) + 5);
    const doc = new DOMParser().parseFromString(renderNote(body), "text/html");
    const boxes = [...doc.querySelectorAll("span.task")];
    expect(boxes.map((b) => b.getAttribute("aria-checked"))).toEqual(["false", "true"]);
    expect(boxes.map((b) => b.parentElement?.textContent?.trim())).toEqual(["open task", "done task"]);
  });
});
