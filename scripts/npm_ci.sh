#!/usr/bin/env bash
# `npm ci` in a folder, tried again after a pause when it fails: a registry that drops a
# connection now and then must not fail a whole build. Usage: scripts/npm_ci.sh FOLDER [NPM_ARGS...]
set -uo pipefail
folder=$1
shift
for attempt in 1 2 3 4; do
  (cd "$folder" && npm ci --no-audit --no-fund --prefer-offline "$@") && exit 0
  [ "$attempt" -lt 4 ] || break
  echo "npm ci in $folder failed (attempt $attempt of 4); trying again in $((attempt * 10)) s" >&2
  sleep $((attempt * 10))
done
exit 1
