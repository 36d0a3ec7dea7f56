#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (native and front end).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
status=0
(cd build && ctest --output-on-failure --parallel "$(nproc)" --timeout 900) || status=$?
if [ -f ui/package.json ]; then
  (cd ui && npm ci --no-audit --no-fund && npm test) || status=$?
fi
exit $status
