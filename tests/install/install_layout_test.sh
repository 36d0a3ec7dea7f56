#!/usr/bin/env bash
# `cmake --install` into a temporary prefix: the program starts through the link in bin, and the
# desktop entry names an icon that the hicolor theme holds in every size it is installed in, each
# PNG as large as its folder says.
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
[ -x "$prefix/bin/pebblenook" ] || fail "no program in bin"
[ "$(readlink -f "$prefix/bin/pebblenook")" = "$(readlink -f "$prefix/lib/pebblenook/pebblenook")" ] ||
  fail "bin/pebblenook does not lead to lib/pebblenook/pebblenook"
[ -f "$prefix/lib/pebblenook/web-extensions/pebblenook-web-extension.so" ] || fail "no web extension beside the program"

entry="$prefix/share/applications/pebblenook.desktop"
[ -f "$entry" ] || fail "no desktop entry"
grep -qx "Icon=pebblenook" "$entry" || fail "the desktop entry names no icon"
grep -qx "Exec=pebblenook" "$entry" || fail "the desktop entry starts no pebblenook"
# desktop-file-utils comes with scripts/install-deps.sh; its hints (a program listed under two main
# categories) count as faults too.
command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is not installed (scripts/install-deps.sh)"
said="$(desktop-file-validate "$entry" 2>&1)" || fail "desktop-file-validate: $said"
[ -z "$said" ] || fail "desktop-file-validate: $said"
for lang in de es fr ja pt; do
  grep -q "^Name\[$lang\]=." "$entry" || fail "no Name[$lang] in the desktop entry"
  grep -q "^Comment\[$lang\]=." "$entry" || fail "no Comment[$lang] in the desktop entry"
done

icons="$prefix/share/icons/hicolor"
grep -q "<svg" "$icons/scalable/apps/pebblenook.svg" || fail "no scalable icon"
for size in 16 22 24 32 48 64 128 256 512; do
  png="$icons/${size}x${size}/apps/pebblenook.png"
  [ -f "$png" ] || fail "no ${size}x${size} icon"
  # The PNG signature, then the IHDR chunk's width and height (big-endian) at bytes 16 and 20.
  read -r w h < <(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); assert d[:8]==b"\x89PNG\r\n\x1a\n"; print(*struct.unpack(">II", d[16:24]))' "$png")
  [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "${size}x${size}/apps/pebblenook.png is ${w}x${h}"
done
echo "install layout ok"
