#!/usr/bin/env bash
# The window's command round trip while extension clients save (bench/window_load.mjs), in a
# network namespace, X server and session bus of its own. Usage: bench/window_load.sh [PROGRAM]
# With PEBBLENOOK_COMMAND_TRACE=FILE the program writes where each window command's time went
# (queued, lock wait, run, main thread), every hold of the library lock and the main thread's lag.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "${1:-build/pebblenook}")
artifacts=$(mktemp -d /tmp/pebblenook-window-load.XXXXXX)
trap 'rm -rf "$artifacts"' EXIT
bash "$here/../tests/e2e/run_e2e.sh" "$program" "$artifacts" /dev/null ../../bench/window_load.mjs
