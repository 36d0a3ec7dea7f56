import { afterEach, describe, expect, it } from "vitest";
import { holdFocus, tabStops } from "./focusTrap";

function dialog(html: string): HTMLElement {
  const root = document.createElement("div");
  root.tabIndex = -1;
  root.innerHTML = html;
  document.body.append(root);
  return root;
}

/** Presses Tab where the focus is, as the browser would deliver it; answers the focused element's id. */
function tab(shift = false): string {
  const target = document.activeElement ?? document.body;
  const e = new KeyboardEvent("keydown", { key: "Tab", shiftKey: shift, bubbles: true, cancelable: true });
  target.dispatchEvent(e);
  return document.activeElement?.id ?? "";
}

afterEach(() => {
  document.body.innerHTML = "";
});

describe("a dialog holding the keyboard", () => {
  it("counts only the controls Tab reaches", () => {
    const root = dialog(`
      <button id="a">a</button><button id="off" disabled>x</button><input type="hidden" id="h">
      <a id="nohref">x</a><a id="link" href="#">l</a><span id="neg" tabindex="-1">n</span>
      <div hidden><button id="hidden">x</button></div><div inert><button id="inert">x</button></div>
      <textarea id="t"></textarea><div id="ed" contenteditable="true"></div>`);
    expect(tabStops(root).map((el) => el.id)).toEqual(["a", "link", "t", "ed"]);
  });

  it("walks its own controls round in both directions, and from nowhere into them", () => {
    const page = document.createElement("button");
    page.id = "page";
    document.body.append(page);
    const root = dialog(`<button id="a">a</button><button id="b">b</button><button id="c">c</button>`);
    const release = holdFocus(root);
    root.focus();
    expect([tab(), tab(), tab(), tab()]).toEqual(["a", "b", "c", "a"]);
    expect([tab(true), tab(true)]).toEqual(["c", "b"]);
    (document.activeElement as HTMLElement).blur();
    expect(tab()).toBe("a");
    release();
    // Released, Tab is the browser's again: nothing here moves the focus.
    expect(tab()).toBe("a");
  });

  it("leaves Tab to the dialog opened last, and to a control inside that uses it", () => {
    const under = dialog(`<button id="u1">u1</button><button id="u2">u2</button>`);
    const over = dialog(`<button id="o1">o1</button><textarea id="indent"></textarea>`);
    const releaseUnder = holdFocus(under);
    const releaseOver = holdFocus(over);
    over.focus();
    expect([tab(), tab(), tab()]).toEqual(["o1", "indent", "o1"]);
    document.getElementById("indent")!.addEventListener("keydown", (e) => e.preventDefault());
    (document.getElementById("indent") as HTMLElement).focus();
    expect(tab()).toBe("indent");
    releaseOver();
    under.focus();
    expect(tab()).toBe("u1");
    releaseUnder();
  });

  it("holds the focus on itself when it has no controls", () => {
    const root = dialog(`<p>Nothing to press</p>`);
    const release = holdFocus(root);
    root.focus();
    tab();
    expect(document.activeElement).toBe(root);
    release();
  });
});
