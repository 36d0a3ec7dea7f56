#!/usr/bin/env bash
# A save of a million tags (7.9 MB, inside the body limit) to the extension API while a second
# client asks /api/lookup and /api/tags one after the other: the whole program under a private X
# server, in a network namespace of its own (the API's port is fixed), on a library of 50 notes.
# The save is refused at the tag bound before the library is locked. Prints JSON: the save's
# status, answer and time, the second client's answers during it (count, failures, median and
# worst time of each), ordinary saves without tags after it, and the load average.
# Usage: bench/tag_flood.sh [PROGRAM] [SAVES]   (default build/pebblenook 3)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/program-session.sh
own_network_namespace bench/tag_flood.sh "$@"
program=$(realpath "${1:-build/pebblenook}")
saves=${2:-3}
origin=$(extension_origin)
program_session "$program" tags

PYTHONPATH=bench python3 - "$origin" "$saves" <<'PY'
import functools, json, statistics, sys, threading

from extension_client import call, wait_for_api

origin, saves = sys.argv[1], int(sys.argv[2])
call = functools.partial(call, origin)
wait_for_api(origin)

for i in range(50):
    status, _, text = call("POST", "/api/save", json.dumps(
        {"kind": "note", "content": f"note {i} about gardens", "tags": f"garden n{i} tools"}).encode())
    if status != 200:
        sys.exit(f"seed save {i}: {status} {text}")

def summary(answers):
    times = sorted(t for _, t, _ in answers)
    return {"n": len(answers), "failed": sum(1 for s, _, _ in answers if s != 200),
            "median_ms": round(statistics.median(times) * 1000) if times else None,
            "worst_ms": round(times[-1] * 1000) if times else None}

body = json.dumps({"kind": "note", "content": "hello",
                   "tags": "".join(f"t{i} " for i in range(1_000_000))}).encode()
flood, lookups, tag_lists = [], [], []
for _ in range(saves):
    done = threading.Event()
    def client():
        while not done.is_set():
            lookups.append(call("GET", "/api/lookup?url=https%3A%2F%2Fexample.com%2Fnone"))
            tag_lists.append(call("GET", "/api/tags"))
    second = threading.Thread(target=client)
    second.start()
    flood.append(call("POST", "/api/save", body))
    done.set()
    second.join()

after = [call("POST", "/api/save", json.dumps(
    {"kind": "quote", "title": f"Garden tools {i}", "content": f"after {i} wombat wombat"}).encode()) for i in range(10)]
print(json.dumps({
    "body_bytes": len(body), "saves": saves,
    "save_status": sorted({s for s, _, _ in flood}), "save_answer": flood[0][2],
    "save_worst_ms": round(max(t for _, t, _ in flood) * 1000),
    "lookups_during": summary(lookups), "tag_lists_during": summary(tag_lists),
    "saves_after": summary(after),
    "loadavg": open("/proc/loadavg").read().split()[:3],
}))
PY
