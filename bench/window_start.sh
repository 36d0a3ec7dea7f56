#!/usr/bin/env bash
# The window at start and on a typed search (bench/window_start.mjs), in a
# network namespace, X server and session bus of its own. Usage: bench/window_start.sh [PROGRAM]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "${1:-build/pebblenook}")
artifacts=$(mktemp -d /tmp/pebblenook-window-start.XXXXXX)
trap 'rm -rf "$artifacts"' EXIT
bash "$here/../tests/e2e/run_e2e.sh" "$program" "$artifacts" /dev/null ../../bench/window_start.mjs
