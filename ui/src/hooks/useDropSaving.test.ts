import { renderHook, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { setActiveLanguage } from "../lib/i18n";
import type { PastedAnswer } from "../lib/drop";
import de from "../locales/de";
import { useDropSaving } from "./useDropSaving";
import type { ToastOptions } from "./useToasts";

const png = { type: "image/png", data: btoa("\x89PNG") };
const NOT_PICTURE = "Only pictures and PDFs can be pasted.";
const NOT_FILE = "Only files can be pasted, not folders, devices or pipes.";
const TOTAL = "The files of this paste are over 100 MB together. Paste fewer at a time.";
const TOO_LARGE = "This file is too large to paste (over 100 MB). Drop it onto the window instead.";

/** Handlers that write every toast and save down in order; `told` once an error is shown. */
function recording(answer: PastedAnswer) {
  const events: string[] = [];
  const state = { told: false };
  const handlers = {
    show: vi.fn((text: string, options?: ToastOptions) => {
      events.push(`toast: ${text}`);
      if (options?.tone === "error") state.told = true;
    }),
    fail: vi.fn((error: unknown) => {
      events.push(`failed: ${String(error)}`);
      state.told = true;
    }),
    saveFiles: vi.fn(async (files: File[]) => void events.push(`saved: ${files.map((f) => f.name).join(", ")}`)),
    saveLink: vi.fn(async (url: string) => void events.push(`link: ${url}`)),
    saveNote: vi.fn(async (text: string) => {
      events.push(`note: ${text}`);
      return true;
    }),
    readClipboard: vi.fn(async () => answer),
  };
  return { events, state, handlers };
}

/**
 * Pastes with nothing the page can read itself, where the clipboard answers entries not taken;
 * answers every toast and save in order, up to the toast of an error.
 */
async function paste(answer: PastedAnswer): Promise<string[]> {
  const { events, state, handlers } = recording(answer);
  const { unmount } = renderHook(() => useDropSaving(handlers));
  window.dispatchEvent(new Event("paste"));
  await waitFor(() => expect(state.told).toBe(true));
  unmount();
  return events;
}

afterEach(() => setActiveLanguage("en"));

describe("a paste of copied files", () => {
  it.each([
    {
      what: "a picture and a text file: the picture is saved, then one toast names the text file",
      answer: {
        files: [
          { name: "shot.png", ...png },
          { name: "notes.txt", type: "", error: NOT_PICTURE },
        ],
      },
      events: ["toast: Saving 1 file…", "saved: shot.png", `toast: Not pasted · notes.txt: ${NOT_PICTURE}`],
    },
    {
      what: "nothing taken: one toast in words of pasting, nothing saved",
      answer: {
        files: [
          { name: "notes.txt", type: "", error: NOT_PICTURE },
          { name: "x.png", type: "", error: NOT_FILE },
          { name: "zero", type: "", error: NOT_FILE },
        ],
      },
      events: [`toast: Not pasted · notes.txt: ${NOT_PICTURE} · x.png, zero: ${NOT_FILE}`],
    },
    {
      what: "two 60 MiB files: the second is refused for the paste's total",
      answer: {
        files: [
          { name: "first.png", ...png },
          { name: "second.png", type: "image/png", error: TOTAL },
        ],
      },
      events: ["toast: Saving 1 file…", "saved: first.png", `toast: Not pasted · second.png: ${TOTAL}`],
    },
    {
      what: "the clipboard's picture over the limit",
      answer: { files: [{ name: "", type: "image/png", error: TOO_LARGE }] },
      events: [`toast: Not pasted · The copied picture: ${TOO_LARGE}`],
    },
  ])("$what", async ({ answer, events }) => {
    expect(await paste(answer)).toEqual(events);
  });

  it("names what was not taken in the window's language", async () => {
    setActiveLanguage("de", de);
    const events = await paste({ files: [{ name: "second.png", type: "image/png", error: TOTAL }] });
    expect(events).toEqual([
      "toast: Nicht eingefügt · second.png: Die Dateien dieses Einfügens sind zusammen über 100 MB groß. Füge weniger auf einmal ein.",
    ]);
  });
});

describe("Ctrl+V outside a text field", () => {
  const press = (target: EventTarget, init: KeyboardEventInit) => {
    const e = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
    target.dispatchEvent(e);
    return e;
  };

  it("is read from the native clipboard, never by the web view, and saves its text or names what it refused", async () => {
    const cases: [PastedAnswer, KeyboardEventInit, string][] = [
      [{ files: [], text: "Plant the garlic" }, { key: "v", ctrlKey: true }, "note: Plant the garlic"],
      [{ files: [], uri_list: "https://example.com/a\r\n", text: "x" }, { key: "Insert", shiftKey: true }, "link: https://example.com/a"],
      [
        { files: [{ name: "", type: "image/png", error: TOO_LARGE }] },
        { key: "V", ctrlKey: true },
        `toast: Not pasted · The copied picture: ${TOO_LARGE}`,
      ],
    ];
    for (const [answer, keys, saved] of cases) {
      const { events, handlers } = recording(answer);
      const { unmount } = renderHook(() => useDropSaving(handlers));
      const e = press(document.body, keys);
      expect(e.defaultPrevented).toBe(true);
      await waitFor(() => expect(events).toEqual([saved]));
      unmount();
    }
  });

  it("is left to the web view in a text field", () => {
    const { handlers } = recording({ files: [] });
    const { unmount } = renderHook(() => useDropSaving(handlers));
    const field = document.body.appendChild(document.createElement("textarea"));
    expect(press(field, { key: "v", ctrlKey: true }).defaultPrevented).toBe(false);
    expect(press(document.body, { key: "v", ctrlKey: true, altKey: true }).defaultPrevented).toBe(false);
    expect(handlers.readClipboard).not.toHaveBeenCalled();
    field.remove();
    unmount();
  });
});
