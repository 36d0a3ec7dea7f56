#!/usr/bin/env bash
# Renders the drawings in art/ into the files the program ships (run it after changing a drawing,
# and commit what it writes):
#   art/night-meadow.svg  (drawn by art/night_meadow.py)  ->  ui/src/assets/night-meadow.webp
#   art/pebblenook.svg    ->  data/icons/hicolor/<n>x<n>/apps/pebblenook.png
# Needs rsvg-convert (librsvg2-bin) and cwebp (webp), which scripts/install-deps.sh installs.
set -euo pipefail
cd "$(dirname "$0")/.."

python3 art/night_meadow.py > art/night-meadow.svg
mkdir -p ui/src/assets
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
rsvg-convert -w 1920 -h 1080 art/night-meadow.svg -o "$tmp/night-meadow.png"
cwebp -quiet -q 78 -m 6 -metadata none "$tmp/night-meadow.png" -o ui/src/assets/night-meadow.webp

for n in 16 22 24 32 48 64 128 256 512; do
  mkdir -p "data/icons/hicolor/${n}x${n}/apps"
  rsvg-convert -w "$n" -h "$n" art/pebblenook.svg -o "data/icons/hicolor/${n}x${n}/apps/pebblenook.png"
done
