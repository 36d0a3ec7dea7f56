import { afterEach, describe, expect, it } from "vitest";
import {
  assetSrc,
  cropLayout,
  fileSrc,
  hueOf,
  marginCrop,
  pictureSrc,
  postAuthor,
  readingMinutes,
  relativeTime,
  visibleAspect,
  youtubeId,
} from "./helpers";
import { setActiveLanguage } from "./i18n";
import { setLibraryRoot } from "./library-root";

afterEach(() => {
  setLibraryRoot("");
  setActiveLanguage("en");
});

describe("assetSrc", () => {
  const ROOT = "/home/me/My Library";
  it.each([
    ["assets/pic.png", fileSrc(`${ROOT}/assets/pic.png`)],
    ["assets/a-b_c.d.e.webp", fileSrc(`${ROOT}/assets/a-b_c.d.e.webp`)],
    ["assets/_x", fileSrc(`${ROOT}/assets/_x`)],
    ["assets/..png", ""],
    ["assets/a..b.png", ""],
    ["assets/../secret.png", ""],
    ["assets/.hidden", ""],
    ["assets/sub/pic.png", ""],
    ["assets/", ""],
    ["ASSETS/pic.png", ""],
    ["C:\\Users\\me\\pic.png", ""],
    ["/etc/passwd", ""],
    ["https://example.com/p.png", "https://example.com/p.png"],
    ["HTTPS://example.com/p.png", "HTTPS://example.com/p.png"],
    ["javascript:alert(1)", ""],
    ["data:image/png;base64,AAAA", ""],
  ])("%j → %j", (target, expected) => {
    setLibraryRoot(ROOT);
    expect(assetSrc(target)).toBe(expected);
  });

  it("renders nothing from the library while its folder is unknown", () => {
    expect(assetSrc("assets/pic.png")).toBe("");
    expect(assetSrc("https://example.com/p.png")).toBe("https://example.com/p.png");
  });

  it("percent-encodes the whole path into the asset address", () => {
    setLibraryRoot("/home/me/lib/");
    expect(assetSrc("assets/a.png")).toBe("asset://localhost/%2Fhome%2Fme%2Flib%2Fassets%2Fa.png");
  });
});

describe("pictureSrc", () => {
  it("prefers the stored picture and falls back to the remote one", () => {
    expect(pictureSrc({ image_path: "/l/assets/x y.png", image_url: "https://e.com/a.png" })).toBe(
      "asset://localhost/%2Fl%2Fassets%2Fx%20y.png",
    );
    expect(pictureSrc({ image_path: "", image_url: "https://e.com/a.png" })).toBe("https://e.com/a.png");
    expect(pictureSrc({ image_path: "", image_url: "" })).toBe("");
  });
});

describe("relativeTime", () => {
  const NOW = Date.UTC(2026, 0, 15, 12, 0, 0);
  it.each([
    [-59_000, "just now"],
    [0, "just now"],
    [-61_000, "1 min. ago"],
    [-3 * 3600_000, "3 hr. ago"],
    [-86_400_000, "yesterday"],
    [-8 * 86_400_000, "last wk."],
    [-40 * 86_400_000, "last mo."],
    [-400 * 86_400_000, "last yr."],
    [2 * 86_400_000, "in 2 days"],
  ])("%d ms → %j (short)", (delta, expected) => {
    expect(relativeTime(NOW + delta, "short", NOW)).toBe(expected);
  });

  it("uses the long style and the current language when asked", () => {
    expect(relativeTime(NOW - 8 * 86_400_000, "long", NOW)).toBe("last week");
    setActiveLanguage("de", { "just now": "gerade eben" });
    expect(relativeTime(NOW - 2 * 86_400_000, "long", NOW)).toBe("vorgestern");
    expect(relativeTime(NOW - 5_000, "long", NOW)).toBe("gerade eben");
  });
});

describe("small helpers", () => {
  it("readingMinutes rounds half up and never goes below one", () => {
    expect([0, 114, 345, 460, 23_000].map(readingMinutes)).toEqual([1, 1, 2, 2, 100]);
  });

  it("hueOf is stable and counts code points", () => {
    expect(hueOf("")).toBe(7);
    expect(hueOf("a")).toBe((7 * 31 + 97) % 360);
    expect(hueOf("design")).toBe(hueOf("design"));
    // an astral character is one step using its first code unit
    expect(hueOf("😀")).toBe((7 * 31 + 0xd83d) % 360);
  });

  it.each([
    ["https://www.youtube.com/watch?v=dQw4w9WgXcQ", "dQw4w9WgXcQ"],
    ["https://youtube.com/watch?feature=share&v=dQw4w9WgXcQ", "dQw4w9WgXcQ"],
    ["https://m.youtube.com/shorts/abcdefghijk", "abcdefghijk"],
    ["https://www.youtube.com/embed/abc_def-123", "abc_def-123"],
    ["https://youtu.be/dQw4w9WgXcQ?t=3", "dQw4w9WgXcQ"],
    ["https://youtu.be/short", ""],
    ["https://vimeo.com/123", ""],
    ["not a url", ""],
  ])("youtubeId(%j) = %j", (url, id) => {
    expect(youtubeId(url)).toBe(id);
  });

  it.each([
    ["https://x.com/jane/status/1", "Post by Jane Q Doe (@jane_d)", { name: "Jane Q Doe", handle: "jane_d" }],
    ["https://mobile.twitter.com/jane/status/1", "Post by Jane (@jane)", { name: "Jane", handle: "jane" }],
    ["HTTP://WWW.X.COM/a", "Post by A (@a)", { name: "A", handle: "a" }],
    ["https://x.com/jane/status/1", "A post by Jane (@jane)", null],
    ["https://x.com/jane/status/1", "Post by Jane (@ja-ne)", null],
    ["https://example.com/x", "Post by Jane (@jane)", null],
  ])("postAuthor(%j, %j)", (url, description, expected) => {
    expect(postAuthor({ kind: "bookmark", url, description })).toEqual(expected);
  });

  it("lays out a cropped picture without object-view-box", () => {
    const c = cropLayout({ aspect: 1, margins: [0.1, 0.25, 0.1, 0.25] })!;
    expect(c.box.aspectRatio).toBe("1 / 1.6");
    expect(c.img).toMatchObject({ width: "200%", marginLeft: "-50%", marginTop: "-20%" });
    expect(cropLayout({ aspect: 1, margins: [] })).toBeUndefined();
    expect(cropLayout({ aspect: 0, margins: [0, 0, 0, 0] })).toBeUndefined();
  });

  it("crops and measures pictures by their margins", () => {
    expect(marginCrop({ margins: [0.1, 0.2, 0.05, 0] })).toBe("inset(10% 20% 5% 0%)");
    expect(marginCrop({ margins: [] })).toBeUndefined();
    expect(visibleAspect({ aspect: 1, margins: [0.1, 0.25, 0.1, 0.25] })).toBeCloseTo(1.6);
    expect(visibleAspect({ aspect: 0.5, margins: [] })).toBe(0.5);
    expect(visibleAspect({ aspect: 0, margins: [0.1, 0.1, 0.1, 0.1] })).toBe(0);
  });
});
