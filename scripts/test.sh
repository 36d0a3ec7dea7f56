#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (native and front end).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
status=0
# Every C++ file is kept as clang-format writes it (.clang-format at the top).
find src tests bench \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 |
  xargs -0 clang-format --dry-run --Werror || { echo "test: run clang-format -i on the files above" >&2; status=1; }
# The build stays free of warnings: here every warning is an error.
PEBBLENOOK_WERROR=ON bash scripts/build.sh
(cd build && ctest --output-on-failure --parallel "$(nproc)" --timeout 900) || status=$?
# The fuzz targets also build with clang (instrumented, as scripts/fuzz.sh runs them): built, not run,
# so the tree keeps building with a second compiler. ccache makes an unchanged tree cheap.
bash scripts/fuzz.sh --build-only || { echo "test: the fuzz targets do not build with clang" >&2; status=1; }
if [ -f ui/package.json ]; then
  (bash scripts/npm_ci.sh ui && cd ui && npm test) || status=$?
  (cd ui && npm run lint) || status=$?
fi
exit $status
