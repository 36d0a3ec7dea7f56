#!/usr/bin/env bash
# Another program's saves of a note while the window ticks a box of it and renames it, through the
# page's command channel (bench/outside_saves.mjs), in a network namespace, X server and session bus
# of its own. Usage: bench/outside_saves.sh [PROGRAM]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "${1:-build/pebblenook}")
artifacts=$(mktemp -d /tmp/pebblenook-outside-saves.XXXXXX)
trap 'rm -rf "$artifacts"' EXIT
bash "$here/../tests/e2e/run_e2e.sh" "$program" "$artifacts" /dev/null ../../bench/outside_saves.mjs
