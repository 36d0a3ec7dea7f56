// Small helpers every screen uses. No React here.
import { formatLocale, t } from "./i18n";
import { libraryRoot } from "./library-root";
import type { Item } from "./types";

/** The shell's asset protocol address of an absolute local file path. */
export function fileSrc(path: string): string {
  return "asset://localhost/" + encodeURIComponent(path);
}

/** Where an item's picture loads from: the stored picture, else the remote one (may be empty). */
export function pictureSrc(item: Pick<Item, "image_path" | "image_url">): string {
  return item.image_path ? fileSrc(item.image_path) : item.image_url || "";
}

// A file of the library's assets folder: no path separators, no leading dot, never "..".
const ASSET_TARGET = /^assets\/([A-Za-z0-9_-][A-Za-z0-9_.-]*)$/;

/** A note's picture target: the library's own assets, or a web picture; anything else is empty. */
export function assetSrc(target: string): string {
  const m = ASSET_TARGET.exec(target);
  if (m) {
    if (m[1].includes("..")) return "";
    const root = libraryRoot();
    if (!root) return "";
    return fileSrc(root.replace(/\/+$/, "") + "/assets/" + m[1]);
  }
  if (/^https?:\/\//i.test(target)) return target;
  return "";
}

const X_POST = /^https?:\/\/(?:www\.|mobile\.)?(?:x|twitter)\.com\//i;
const POST_BY = /^Post by (.+) \(@(\w+)\)$/;

export function postAuthor(item: Pick<Item, "kind" | "url" | "description">): { name: string; handle: string } | null {
  if (item.kind !== "bookmark" || !X_POST.test(item.url)) return null;
  const m = POST_BY.exec(item.description);
  return m ? { name: m[1], handle: m[2] } : null;
}

export function youtubeId(url: string): string {
  let u: URL;
  try {
    u = new URL(url);
  } catch {
    return "";
  }
  const host = u.hostname.toLowerCase().replace(/^(www\.|m\.|music\.)/, "");
  const ID = /^[A-Za-z0-9_-]{11}$/;
  let candidate = "";
  if (host === "youtu.be") candidate = u.pathname.split("/")[1] ?? "";
  else if (host === "youtube.com" || host === "youtube-nocookie.com") {
    const parts = u.pathname.split("/");
    if (parts[1] === "watch") candidate = u.searchParams.get("v") ?? "";
    else if (parts[1] === "shorts" || parts[1] === "embed") candidate = parts[2] ?? "";
  }
  return ID.test(candidate) ? candidate : "";
}

function fourMargins(item: Pick<Item, "margins">): [number, number, number, number] | null {
  const m = item.margins;
  return Array.isArray(m) && m.length === 4 && m.every((x) => typeof x === "number" && Number.isFinite(x))
    ? [m[0], m[1], m[2], m[3]]
    : null;
}

/** CSS object-view-box that hides a picture's blank border, or undefined. */
export function marginCrop(item: Pick<Item, "margins">): string | undefined {
  const m = fourMargins(item);
  if (!m) return undefined;
  const pct = (x: number) => `${+(x * 100).toFixed(3)}%`;
  return `inset(${pct(m[0])} ${pct(m[1])} ${pct(m[2])} ${pct(m[3])})`;
}

/**
 * The same crop without object-view-box (which not every engine draws): the box keeps the visible
 * part's shape and the picture is enlarged and shifted inside it. Percent margins refer to the box's
 * width, so the shift follows from the aspect.
 */
export function cropLayout(
  item: Pick<Item, "aspect" | "margins">,
): { box: { aspectRatio: string }; img: { width: string; marginLeft: string; marginTop: string; maxWidth: string } } | undefined {
  const m = fourMargins(item);
  const aspect = item.aspect ?? 0;
  if (!m || !aspect) return undefined;
  const [t, r, , l] = m;
  const width = 1 - l - r;
  const visible = visibleAspect(item);
  if (width <= 0 || visible <= 0) return undefined;
  const pct = (x: number) => `${+(x * 100).toFixed(4)}%`;
  return {
    box: { aspectRatio: `${1} / ${+visible.toFixed(6)}` },
    img: { width: pct(1 / width), maxWidth: "none", marginLeft: pct(-l / width), marginTop: pct((-t * aspect) / width) },
  };
}

/** Height-to-width ratio of the picture once its margins are cropped; 0 without an aspect. */
export function visibleAspect(item: Pick<Item, "aspect" | "margins">): number {
  const aspect = item.aspect ?? 0;
  if (!aspect) return 0;
  const [t, r, b, l] = fourMargins(item) ?? [0, 0, 0, 0];
  const width = 1 - l - r;
  if (width <= 0) return aspect;
  return (aspect * (1 - t - b)) / width;
}

export function readingMinutes(words: number): number {
  return Math.max(1, Math.round(words / 230));
}

const UNITS: [Intl.RelativeTimeFormatUnit, number][] = [
  ["year", 31_557_600],
  ["month", 2_629_800],
  ["week", 604_800],
  ["day", 86_400],
  ["hour", 3_600],
  ["minute", 60],
];

const rtfCache = new Map<string, Intl.RelativeTimeFormat>();

/** "just now", "5 min. ago", "last week"… in the current language; `now` is injectable for tests. */
export function relativeTime(time: number, style: Intl.RelativeTimeFormatStyle = "short", now: number = Date.now()): string {
  const seconds = (time - now) / 1000;
  for (const [unit, length] of UNITS) {
    if (Math.abs(seconds) >= length) {
      const key = formatLocale() + style;
      let rtf = rtfCache.get(key);
      if (!rtf) {
        rtf = new Intl.RelativeTimeFormat(formatLocale(), { numeric: "auto", style });
        rtfCache.set(key, rtf);
      }
      return rtf.format(Math.round(seconds / length), unit);
    }
  }
  return t("just now");
}

/** A stable hue (0..359) for a text such as a tag. */
export function hueOf(text: string): number {
  let h = 7;
  for (const ch of text) h = (h * 31 + ch.charCodeAt(0)) % 360;
  return h;
}

export const extensionStoreLink = "https://chromewebstore.google.com/detail/pebblenook";
export const ARCHIVE_HOST = "https://web.archive.org";

/** The newest snapshot of a page in the web archive. */
export function archiveLink(url: string): string {
  return `${ARCHIVE_HOST}/web/2/${url}`;
}
