// The icons the program hands to the desktop, read back the way a desktop reads them: the window's
// _NET_WM_ICON property (what a window manager and a task bar draw) and the tray icon's file (what a
// tray host finds by the icon's name in the folder the icon names). Under Xvfb nothing draws them,
// so `iconSheet` lays them out as a panel and a row of window icons would show them.
import { spawnSync } from "node:child_process";
import { readPng, writePng } from "./png.mjs";

/** The window's icons: [{ size, rgba(x, y) }], from xprop's decimal cardinals (ARGB, not premultiplied). */
export function windowIcons(windowId) {
  const out = spawnSync("xprop", ["-len", "1000000", "-id", windowId, "-notype", "32c", "_NET_WM_ICON"], { encoding: "utf8", timeout: 10000 });
  const numbers = (out.stdout.split("=")[1] ?? "").split(",").map((n) => Number(n.trim())).filter((n) => !Number.isNaN(n));
  const icons = [];
  for (let i = 0; i + 2 <= numbers.length; ) {
    const [w, h] = [numbers[i], numbers[i + 1]];
    const argb = numbers.slice(i + 2, i + 2 + w * h);
    if (w <= 0 || h <= 0 || argb.length !== w * h) break;
    icons.push({
      size: w,
      height: h,
      rgba: (x, y) => {
        const v = argb[y * w + x];
        return [(v >>> 16) & 255, (v >>> 8) & 255, v & 255, v >>> 24];
      },
    });
    i += 2 + w * h;
  }
  return icons;
}

/** The largest difference of one channel between two pictures of the same size. */
export function largestDifference(a, b, size) {
  let most = 0;
  for (let y = 0; y < size; y++)
    for (let x = 0; x < size; x++) {
      const [p, q] = [a.rgba(x, y), b.rgba(x, y)];
      for (let c = 0; c < 4; c++) most = Math.max(most, Math.abs(p[c] - q[c]));
    }
  return most;
}

/** A dark panel with the tray icon at 32 px (halved from its 64 px file), over the window's icons side by side. */
export function iconSheet(trayPng, windowIconList) {
  const tray = readPng(trayPng);
  const row = windowIconList.reduce((w, icon) => w + icon.size + 16, 16);
  const width = Math.max(row, 240);
  const height = 48 + 16 + Math.max(...windowIconList.map((i) => i.height)) + 16;
  const pixels = Buffer.alloc(width * height * 4);
  const put = (x, y, [r, g, b, a]) => {
    const o = (y * width + x) * 4;
    const k = a / 255;
    pixels[o] = pixels[o] * (1 - k) + r * k;
    pixels[o + 1] = pixels[o + 1] * (1 - k) + g * k;
    pixels[o + 2] = pixels[o + 2] * (1 - k) + b * k;
    pixels[o + 3] = 255;
  };
  for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) put(x, y, y < 48 ? [30, 32, 40, 255] : [236, 238, 242, 255]);
  for (let y = 0; y < 32; y++)
    for (let x = 0; x < 32; x++) {
      const quad = [tray.rgba(2 * x, 2 * y), tray.rgba(2 * x + 1, 2 * y), tray.rgba(2 * x, 2 * y + 1), tray.rgba(2 * x + 1, 2 * y + 1)];
      put(width - 48 + x, 8 + y, [0, 1, 2, 3].map((c) => quad.reduce((s, p) => s + p[c], 0) / 4));
    }
  let left = 16;
  for (const icon of windowIconList) {
    for (let y = 0; y < icon.height; y++) for (let x = 0; x < icon.size; x++) put(left + x, 64 + y, icon.rgba(x, y));
    left += icon.size + 16;
  }
  return writePng(width, height, pixels);
}
