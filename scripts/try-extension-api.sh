#!/usr/bin/env bash
# Starts the whole program under a private X server, with a private session bus, a temporary home
# and a fresh library, and talks to its extension API the way the browser extension does: GET
# /health, then POST /api/save of a page served from this machine, then GET /api/lookup of it. A
# request without the extension's Origin is shown being refused. Needs port 41920 free (and ss,
# from iproute2, to tell that the program listening there is the one started here).
# Usage: scripts/try-extension-api.sh [PROGRAM]   (default: build/pebblenook, built when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/program-session.sh
program=${1:-build/pebblenook}
if [ ! -x "$program" ]; then
  cmake -S . -B build -G Ninja >/dev/null
  cmake --build build --target pebblenook
fi
program=$(realpath "$program")
api=http://127.0.0.1:41920

# The extension's origin as this build was configured with it.
origin=$(sed -n 's/^PEBBLENOOK_EXTENSION_ORIGIN_1:STRING=//p' build/CMakeCache.txt 2>/dev/null || true)
[ -n "$origin" ] || origin=$(extension_origin)

if curl -s -o /dev/null --max-time 2 "$api/health"; then
  echo "something already answers on $api; stop it first" >&2
  exit 1
fi

work=$(mktemp -d /tmp/pebblenook-try-api.XXXXXX)
pages_pid=
cleanup() {
  end_session
  [ -n "$pages_pid" ] && kill "$pages_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

start_session "$work"
mkdir -p "$work/pages"

# A page to save, served from loopback (a link the user gives is fetched as given).
cat >"$work/pages/article.html" <<'HTML'
<!doctype html><html><head><title>A page saved from the browser</title>
<meta name="description" content="Served from this machine for the try script."></head>
<body><p>Hello from a local page.</p></body></html>
HTML
pages_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$pages_port" --bind 127.0.0.1 --directory "$work/pages" >"$work/pages.log" 2>&1 &
pages_pid=$!
page_url="http://127.0.0.1:$pages_port/article.html"

start_program "$work" "$program"

# Wait until this program (not another one started meanwhile) listens on the API's port.
listening=
for _ in $(seq 1 300); do
  if ss -ltnpH "sport = :41920" 2>/dev/null | grep -q "pid=$app_pid,"; then listening=1; break; fi
  if grep -q "extension API disabled" "$work/app.log"; then break; fi
  if ! kill -0 "$app_pid" 2>/dev/null; then echo "the program ended:" >&2; cat "$work/app.log" >&2; exit 1; fi
  sleep 0.1
done
if [ -z "$listening" ]; then
  echo "the program did not start its extension API:" >&2
  cat "$work/app.log" >&2
  exit 1
fi

show() {
  echo "\$ $*"
  "$@" | tr -d '\r' | grep -iv '^date:'
  echo
  echo
}

show curl -sS -i "$api/health"
show curl -sS -i -X POST -H "Origin: $origin" -H "Content-Type: application/json" \
  --data "{\"kind\":\"bookmark\",\"url\":\"$page_url\",\"tags\":\"try\"}" "$api/api/save"
show curl -sS -i -X POST -H "Origin: $origin" -H "Content-Type: application/json" \
  --data "{\"kind\":\"bookmark\",\"url\":\"$page_url\"}" "$api/api/save"
show curl -sS -i -X POST -H "Content-Type: application/json" \
  --data "{\"kind\":\"bookmark\",\"url\":\"$page_url\"}" "$api/api/save"
show curl -sS -i -G -H "Origin: $origin" --data-urlencode "url=$page_url" "$api/api/lookup"

echo "\$ ls library/items"
ls "$work/library/items"
echo "extension_seen marker: $(cat "$work/config/extension_seen" 2>/dev/null || echo missing)"
