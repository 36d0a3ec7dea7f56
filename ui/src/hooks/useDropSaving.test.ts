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

/**
 * Pastes with nothing the page can read itself, where the clipboard answers entries not taken;
 * answers every toast and save in order, up to the toast of an error.
 */
async function paste(answer: PastedAnswer): Promise<string[]> {
  const events: string[] = [];
  let told = false;
  const handlers = {
    show: vi.fn((text: string, options?: ToastOptions) => {
      events.push(`toast: ${text}`);
      if (options?.tone === "error") told = true;
    }),
    fail: vi.fn((error: unknown) => {
      events.push(`failed: ${String(error)}`);
      told = true;
    }),
    saveFiles: vi.fn(async (files: File[]) => void events.push(`saved: ${files.map((f) => f.name).join(", ")}`)),
    saveLink: vi.fn(async () => {}),
    saveNote: vi.fn(async () => true),
    readClipboard: vi.fn(async () => answer),
  };
  const { unmount } = renderHook(() => useDropSaving(handlers));
  window.dispatchEvent(new Event("paste"));
  await waitFor(() => expect(told).toBe(true));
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
