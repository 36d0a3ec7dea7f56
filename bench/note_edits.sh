#!/usr/bin/env bash
# A first edit of real notes through the window (bench/note_edits.mjs), in a network namespace,
# X server and session bus of its own. Usage: BENCH_CORPUS=DIR bench/note_edits.sh [PROGRAM]
# (DIR: a folder of Markdown files; BENCH_KEEP=DIR2 keeps the files that changed elsewhere).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "${1:-build/pebblenook}")
export BENCH_CORPUS=$(realpath "${BENCH_CORPUS:?a folder of Markdown files}")
artifacts=$(mktemp -d /tmp/pebblenook-note-edits.XXXXXX)
trap 'rm -rf "$artifacts"' EXIT
bash "$here/../tests/e2e/run_e2e.sh" "$program" "$artifacts" /dev/null ../../bench/note_edits.mjs
