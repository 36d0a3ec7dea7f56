import { describe, expect, it, vi } from "vitest";
import {
  addCustomFolder,
  animationWords,
  choiceIsLocal,
  closesKeysHint,
  letters,
  stepDistances,
  stepPath,
  folderOptions,
  initialChoice,
  keysHintAllowed,
  kindTint,
  seedWelcome,
  shouldSeedWelcome,
  showGettingStarted,
  welcomeItems,
  type FolderOption,
} from "./setup";

const local: FolderOption = { kind: "local", label: "Documents", path: "/home/a/pebblenook", items: 0, icon: null };
const cloud: FolderOption = { kind: "dropbox", label: "Dropbox", path: "/home/a/Dropbox/pebblenook", items: 12, icon: null };

describe("folder choice", () => {
  it.each([
    ["the folder in use", [local, cloud], cloud.path, cloud.path],
    ["the first option when the folder in use is not listed", [local, cloud], "/elsewhere", local.path],
    ["nothing without options", [], "/elsewhere", null],
  ])("starts on %s", (_, options, current, expected) => {
    expect(initialChoice(options as FolderOption[], current as string)).toBe(expected);
  });

  it("adds a custom folder once and keeps an existing option as it is", () => {
    const once = addCustomFolder([local], "/mnt/x", "Custom folder");
    expect(once).toEqual([local, { kind: "local", label: "Custom folder", path: "/mnt/x", items: 0, icon: null }]);
    expect(addCustomFolder(once, "/mnt/x", "Custom folder")).toBe(once);
    expect(addCustomFolder([local, cloud], cloud.path, "Custom folder")).toEqual([local, cloud]);
  });

  it.each([
    [null, true],
    [local.path, true],
    [cloud.path, false],
  ])("chosen %s is local: %s", (chosen, expected) => {
    expect(choiceIsLocal([local, cloud], chosen)).toBe(expected);
  });

  it("reads the native options and drops rows without a path", () => {
    const opts = folderOptions({
      first_run: true,
      current_dir: "",
      extension_seen: false,
      options: [
        { kind: "gdrive", label: "Google Drive", path: "/g", items: 3, icon: "asset://x" },
        { kind: "local", label: "x" },
      ],
    });
    expect(opts).toEqual([{ kind: "gdrive", label: "Google Drive", path: "/g", items: 3, icon: "asset://x" }]);
  });

  it("tints unknown kinds like cloud", () => {
    expect(kindTint("whatever")).toBe(kindTint("cloud"));
    expect(kindTint("dropbox")).not.toBe(kindTint("cloud"));
  });
});

describe("welcome items", () => {
  it.each([
    [0, null, true],
    [undefined, null, true],
    [0, "1", false],
    [4, null, false],
  ])("total %s seeded %s -> seed %s", (total, seeded, expected) => {
    expect(shouldSeedWelcome(total, seeded)).toBe(expected);
  });

  it("builds a bookmark, a quote and a note, in that order, all tagged welcome", () => {
    const items = welcomeItems((s, v) => (v ? s.replace("{placeholder}", String(v.placeholder)) : s));
    expect(items.map((i) => i.kind)).toEqual(["bookmark", "quote", "note"]);
    expect(items.every((i) => i.tags === "welcome")).toBe(true);
    expect(items[0].title).toBe("pebblenook");
    expect(items[1].content).toBe("Curiouser and curiouser!");
    const lines = items[2].content!.split("\n");
    expect(lines[0]).toBe("Welcome to pebblenook.");
    expect(lines[1]).toBe("");
    expect(lines[7]).toBe("- Type in “Down the pebble hole…” to find anything, even words inside saved articles");
    expect(lines.at(-1)).toBe("Done with these welcome cards? Select them and press Delete.");
  });

  it("stops at the first failed save", async () => {
    const save = vi.fn().mockResolvedValueOnce({}).mockRejectedValueOnce("disk full").mockResolvedValue({});
    await expect(
      seedWelcome(
        welcomeItems((s) => s),
        save,
      ),
    ).rejects.toBe("disk full");
    expect(save).toHaveBeenCalledTimes(2);
  });
});

describe("getting-started card", () => {
  const base = { libraryPage: true, hidden: false, filtered: false, total: 49 as number | undefined };
  it.each([
    ["a small unfiltered library", {}, true],
    ["an unknown total", { total: undefined }, true],
    ["50 items", { total: 50 }, false],
    ["a dismissed card", { hidden: true }, false],
    ["an active filter", { filtered: true }, false],
    ["another page", { libraryPage: false }, false],
  ])("with %s: shown %s", (_, over, expected) => {
    expect(showGettingStarted({ ...base, ...over })).toBe(expected);
  });
});

describe("keyboard hint", () => {
  const base = { gsHidden: true, total: 10 as number | undefined, libraryPage: true, settingsOpen: false, tagsOpen: false, selected: 0 };
  it.each([
    ["a dismissed card and 10 items", {}, true],
    ["49 items and the card still up", { gsHidden: false, total: 49 }, false],
    ["50 items and the card never dismissed", { gsHidden: false, total: 50 }, true],
    ["2 items", { total: 2 }, false],
    ["Settings open", { settingsOpen: true }, false],
    ["the Tags page open", { tagsOpen: true }, false],
    ["a selection", { selected: 1 }, false],
    ["the trash page", { libraryPage: false }, false],
  ])("with %s: allowed %s", (_, over, expected) => {
    expect(keysHintAllowed({ ...base, ...over })).toBe(expected);
  });

  it.each([
    [" ", false, true],
    ["Enter", false, true],
    ["?", false, true],
    ["k", true, true],
    ["K", true, true],
    ["k", false, false],
    ["j", false, false],
  ])("key %j ctrl %s closes: %s", (key, ctrlKey, expected) => {
    expect(closesKeysHint({ key, ctrlKey, metaKey: false })).toBe(expected);
  });
});

describe("step path", () => {
  it("lands at the middle of the strip and measures the road up to it", () => {
    const p = stepPath(1000, 156);
    const [x, y] = p.at(p.landing);
    expect(x).toBeCloseTo(500, 0);
    expect(y).toBeCloseTo(0.6 * 156, 0);
    // longer than the straight line from the start, shorter than a generous bound
    expect(p.landing).toBeGreaterThan(Math.hypot(580, 0.18 * 156));
    expect(p.landing).toBeLessThan(1000);
    expect(p.d.startsWith("M -80 121.68 C")).toBe(true);
  });

  it("puts the current step on the landing point, done steps behind within reach, the next one ahead", () => {
    const landing = 700;
    expect(stepDistances(landing, 1000, 0)).toEqual([700, 970, 1240, 1510]);
    const at3 = stepDistances(landing, 1000, 3);
    expect(at3[3]).toBe(700);
    // three done steps fit between the start (plus margin) and the landing point
    expect(at3[0]).toBe(140);
    expect(stepDistances(landing, 2000, 1)[2]).toBe(1000);
  });
});

describe("entry animation pieces", () => {
  it.each([
    ["en", "Save anything  from the web", ["Save", " ", "anything", "  ", "from", " ", "the", " ", "web"]],
    ["ja", "ウェブを保存。", null],
  ])("%s cuts %j into words that join back to the text", (lang, text, expected) => {
    const words = animationWords(text, lang);
    expect(words.join("")).toBe(text);
    if (expected) expect(words).toEqual(expected);
    else expect(words.at(-1)!.endsWith("。") && words.at(-1) !== "。").toBe(true);
  });

  it("keeps a combined emoji as one letter", () => {
    expect(letters("a👍🏽b")).toEqual(["a", "👍🏽", "b"]);
  });
});
