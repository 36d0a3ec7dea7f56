#!/usr/bin/env bash
# Configures and builds everything into build/ (the program, the benchmarks, the tests).
set -euo pipefail
cd "$(dirname "$0")/.."
# PEBBLENOOK_WERROR=ON (scripts/test.sh sets it) treats every compiler warning as an error.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  -DPEBBLENOOK_WERROR="${PEBBLENOOK_WERROR:-OFF}" >/dev/null
cmake --build build --parallel "$(nproc)"
