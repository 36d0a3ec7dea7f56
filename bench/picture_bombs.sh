#!/usr/bin/env bash
# A well-behaved client of the extension API while others save picture bombs: the whole program
# under a private X server, in a network namespace of its own (the API's port is fixed), takes
# BURSTS bursts of SAVES parallel /api/save requests, each a screenshot PNG of 8192 x 8192 pixels
# (64 megapixels, 256 MiB decoded, 0.3 MB sent), while one client asks /api/lookup again and again.
# Prints JSON: the lookups answered and failed, their worst and median time, and the saves'
# answers and worst time, with the load average at the end.
# Usage: bench/picture_bombs.sh [PROGRAM] [BURSTS] [SAVES]   (default build/pebblenook 3 32)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/program-session.sh
own_network_namespace bench/picture_bombs.sh "$@"
program=$(realpath "${1:-build/pebblenook}")
bursts=${2:-3}
saves=${3:-32}
origin=$(extension_origin)
program_session "$program" bombs

PYTHONPATH=bench python3 - "$origin" "$bursts" "$saves" <<'PY'
import base64, functools, json, statistics, struct, sys, threading, zlib

from extension_client import call, wait_for_api

origin, bursts, saves = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
call = functools.partial(call, origin)
wait_for_api(origin)

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

side = 8192
row = b"\0" + b"\x30\x60\x90" * side
pixels = zlib.compressobj(9)
idat = b"".join(pixels.compress(row) for _ in range(side)) + pixels.flush()
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)) + \
    chunk(b"IDAT", idat) + chunk(b"IEND", b"")
screenshot = "data:image/png;base64," + base64.b64encode(png).decode()

lookups, save_answers = [], []
lock = threading.Lock()
for burst in range(bursts):
    done = threading.Event()
    def save(n):
        body = json.dumps({"kind": "bookmark", "url": f"https://bombs.example/{burst}/{n}",
                           "title": f"bomb {burst} {n}", "screenshot": screenshot}).encode()
        answer = call("POST", "/api/save", body)
        with lock:
            save_answers.append(answer)
    def lookup():
        while not done.is_set():
            answer = call("GET", "/api/lookup?url=https%3A%2F%2Fbombs.example%2Fnone")
            with lock:
                lookups.append(answer)
    client = threading.Thread(target=lookup)
    client.start()
    threads = [threading.Thread(target=save, args=(n,)) for n in range(saves)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    done.set()
    client.join()

times = [t for _, t, _ in lookups]
saved = {}
for status, _, _ in save_answers:
    saved[str(status)] = saved.get(str(status), 0) + 1
print(json.dumps({
    "bursts": bursts, "saves_per_burst": saves, "picture_bytes": len(png),
    "lookups": len(lookups), "lookups_failed": sum(1 for s, _, _ in lookups if s != 200),
    "lookup_worst_ms": round(max(times) * 1000), "lookup_median_ms": round(statistics.median(times) * 1000),
    "saves": saved, "save_worst_ms": round(max(t for _, t, _ in save_answers) * 1000),
    "loadavg": open("/proc/loadavg").read().split()[:3],
}))
PY
