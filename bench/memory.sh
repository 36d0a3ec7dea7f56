#!/usr/bin/env bash
# The memory of the desktop program on a large library once everything it keeps in memory is in
# (the stored vectors, the document lengths): the proportional set size (PSS) of the program and
# of all its processes (WebKit's web and network processes too), from /proc/PID/smaps_rollup.
# Runs the program on a copy of the library's index under a private X server, session bus and
# network namespace, waits until the program first rests (the background jobs after the start have
# ended and it has given back what they left, "startup: memory given back at the first rest"; at
# most PEBBLENOOK_MEMORY_REST_WAIT seconds, 240 by default) and its memory has stopped changing,
# and prints one JSON line. A program that never says so is measured when the wait runs out: give
# an older program the time a newer one took to rest, so both are measured after the same work.
# Usage: bench/memory.sh LIBRARY_FOLDER DATA_FOLDER [PROGRAM]
#   DATA_FOLDER holds the library's index (pebblenook-bench search --dir D leaves D/library and
#   D/data with 100,000 items and their vectors). The window shows the library's cards, as for a user
#   who chose it earlier; MEMORY_FIRST_RUN=1 shows the first-run guide instead.
set -euo pipefail
if [ "${PEBBLENOOK_MEMORY_NETNS:-}" != 1 ]; then
  exec unshare -n env PEBBLENOOK_MEMORY_NETNS=1 bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi
library=$(realpath "$1")
data=$(realpath "$2")
program=$(realpath "${3:-build/pebblenook}")
work=$(mktemp -d /tmp/pebblenook-memory.XXXXXX)
xvfb_pid=
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
cp -r "$data" "$work/data"  # the program's jobs may write to the index
mkfifo "$work/display"
# Xvfb's buffers stay in its heap (see tests/e2e/run_e2e.sh).
MALLOC_MMAP_THRESHOLD_=33554432 MALLOC_TRIM_THRESHOLD_=134217728 Xvfb -displayfd 3 -screen 0 1400x1000x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 20 display <"$work/display"
export DISPLAY=":$display" NO_AT_BRIDGE=1 GTK_A11Y=none PEBBLENOOK_STARTUP_TRACE=1
export PEBBLENOOK_PROGRAM="$program" PEBBLENOOK_WORK="$work" PEBBLENOOK_LIBRARY="$library"
dbus-run-session -- python3 - <<'PY'
import json, os, signal, subprocess, threading, time

program, work, library = os.environ["PEBBLENOOK_PROGRAM"], os.environ["PEBBLENOOK_WORK"], os.environ["PEBBLENOOK_LIBRARY"]

def rollup_kib(pid, key):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0

def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        for c in children.get(p, []):
            out.append(c)
            todo.append(c)
    return out

home = os.path.join(work, "home")
os.makedirs(home)
# A library in daily use: the window opens on its cards, not on the first-run guide
# (MEMORY_FIRST_RUN=1 shows the guide, as runs before this measured).
if os.environ.get("MEMORY_FIRST_RUN") != "1":
    os.makedirs(f"{home}/config")
    with open(f"{home}/config/library_path.txt", "w") as f:
        f.write(library)
env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/.config", XDG_DATA_HOME=f"{home}/.local/share",
           XDG_CACHE_HOME=f"{home}/.cache", BRIGHTFOLD_DATA_DIR=f"{work}/data",
           BRIGHTFOLD_CONFIG_DIR=f"{home}/config", BRIGHTFOLD_LIBRARY=library)
started = time.monotonic()
proc = subprocess.Popen([program], env=env, stderr=subprocess.PIPE, text=True)
answered, rested = threading.Event(), threading.Event()
def read_errors():
    for line in proc.stderr:
        if line.startswith("startup: first command answered"):
            answered.set()
        elif line.startswith("startup: memory given back at the first rest"):
            rested.set()
threading.Thread(target=read_errors, daemon=True).start()
if not answered.wait(300):
    proc.kill()
    raise SystemExit("the program answered no command within 300 s")
first_ms = (time.monotonic() - started) * 1000

rested.wait(float(os.environ.get("PEBBLENOOK_MEMORY_REST_WAIT", "240")))
rested_s = round(time.monotonic() - started, 1) if rested.is_set() else None

# The vectors and lengths load in the background: wait until the program's PSS has changed by less
# than 1 MiB over 10 seconds (at most 300 seconds more).
samples, settling = [], time.monotonic()
while time.monotonic() - settling < 300:
    samples.append(rollup_kib(proc.pid, "Pss"))
    if len(samples) > 10 and abs(samples[-1] - samples[-11]) < 1024:
        break
    time.sleep(1)
pids = [proc.pid] + descendants(proc.pid)
# Other processes mapping WebKit share its library pages with these, which lowers their file-backed PSS.
others = 0
for entry in os.listdir("/proc"):
    if entry.isdigit() and int(entry) not in pids:
        try:
            with open(f"/proc/{entry}/maps") as f:
                others += "libwebkit2gtk" in f.read()
        except OSError:
            pass
result = {"bench": "memory", "library": library, "first_run_guide": os.environ.get("MEMORY_FIRST_RUN") == "1", "first_command_ms": round(first_ms, 1),
          "rested_s": rested_s, "settled_s": round(time.monotonic() - started, 1),
          "other_webkit_processes": others,
          "pss_program_mib": round(rollup_kib(proc.pid, "Pss") / 1024, 1),
          "rss_program_mib": round(rollup_kib(proc.pid, "Rss") / 1024, 1),
          "pss_all_processes_mib": round(sum(rollup_kib(p, "Pss") for p in pids) / 1024, 1),
          # The anonymous part alone: the shared libraries' pages are split with every other
          # process that maps them (another WebKit program running on the machine lowers the
          # total), the anonymous pages are this program's own.
          "pss_anon_all_processes_mib": round(sum(rollup_kib(p, "Pss_Anon") for p in pids) / 1024, 1),
          "processes": len(pids)}
for p in pids:
    try:
        with open(f"/proc/{p}/comm") as f:
            name = f.read().strip()
    except OSError:
        continue
    result[f"pss_mib {name}"] = {key.lower(): round(rollup_kib(p, key) / 1024, 1)
                                for key in ("Pss", "Pss_Anon", "Pss_File", "Pss_Shmem")}
proc.send_signal(signal.SIGTERM)
try:
    proc.wait(timeout=20)
except subprocess.TimeoutExpired:
    proc.kill()
print(json.dumps(result))
PY
