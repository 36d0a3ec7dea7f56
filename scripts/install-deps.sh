#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libsqlite3-dev nlohmann-json3-dev libicu-dev libfmt-dev
  libcurl4-openssl-dev libboost-dev libsodium-dev
  libpng-dev libjpeg62-turbo-dev libwebp-dev libgif-dev
  libminizip-dev libbrotli-dev brotli
  libtesseract-dev tesseract-ocr-eng libpoppler-cpp-dev libonig-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libkeybinder-3.0-dev
  libgtest-dev libgmock-dev
  xvfb xauth xdotool dbus dbus-x11 webkit2gtk-driver
  curl python3 iproute2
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
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
