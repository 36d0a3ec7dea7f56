#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates clang-format
  libsqlite3-dev nlohmann-json3-dev libicu-dev libfmt-dev
  libcurl4-openssl-dev libboost-dev libsodium-dev
  libpng-dev libjpeg62-turbo-dev libwebp-dev libgif-dev
  libminizip-dev libarchive-dev libbrotli-dev brotli
  libtesseract-dev tesseract-ocr-eng libpoppler-cpp-dev libonig-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libkeybinder-3.0-dev libxcb1-dev
  libgtest-dev libgmock-dev python3-onnx minisign
  # The fuzz targets build with clang and its sanitizer and libFuzzer runtimes (scripts/fuzz.sh)
  clang libclang-rt-14-dev
  xvfb xauth xdotool xclip dbus dbus-x11 webkit2gtk-driver
  curl python3 iproute2
  # art/render.sh draws the shipped pictures from art/ with these
  librsvg2-bin webp
  # Japanese letters in the window (the shipped faces are Latin only); the desktop entry's check
  fonts-noto-cjk desktop-file-utils
)

# Node.js comes with the machine image (with its own npm); Debian's npm conflicts with it.
if ! command -v node >/dev/null 2>&1; then packages+=(nodejs npm); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: every package is present"
else
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# ONNX Runtime's library from its npm package (deps/onnxruntime/README.md). --ignore-scripts: the
# package's install script downloads GPU providers from outside the npm registry.
ort="$(dirname "$0")/../deps/onnxruntime"
if [ ! -f "$ort/node_modules/.package-lock.json" ] || ! cmp -s "$ort/package-lock.json" "$ort/node_modules/.package-lock.json.installed"; then
  bash "$(dirname "$0")/npm_ci.sh" "$ort" --ignore-scripts
  cp "$ort/package-lock.json" "$ort/node_modules/.package-lock.json.installed"
fi
# The front end's packages (the build runs npm ci itself only when they are older than the lock file).
ui="$(dirname "$0")/../ui"
if [ -f "$ui/package.json" ] && ! [ "$ui/node_modules/.package-lock.json" -nt "$ui/package-lock.json" ]; then
  bash "$(dirname "$0")/npm_ci.sh" "$ui"
fi
