#!/usr/bin/env bash
# Startup time of the desktop program up to its first answered command, and its resident memory
# (the program, and with WebKit's web and network processes) a few seconds later. Runs under a
# private X server and session bus with a temporary home and library; prints one JSON line.
# Usage: bench/startup.sh [PROGRAM] [RUNS]
set -euo pipefail
program=$(realpath "${1:-build/pebblenook}")
runs=${2:-5}
work=$(mktemp -d /tmp/pebblenook-bench.XXXXXX)
xvfb_pid=
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
mkfifo "$work/display"
# Xvfb's buffers stay in its heap (see tests/e2e/run_e2e.sh).
MALLOC_MMAP_THRESHOLD_=33554432 MALLOC_TRIM_THRESHOLD_=134217728 Xvfb -displayfd 3 -screen 0 1400x1000x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 20 display <"$work/display"
export DISPLAY=":$display" NO_AT_BRIDGE=1 GTK_A11Y=none PEBBLENOOK_STARTUP_TRACE=1
export PEBBLENOOK_PROGRAM="$program" PEBBLENOOK_RUNS="$runs" PEBBLENOOK_WORK="$work"
dbus-run-session -- python3 - <<'PY'
import json, os, shutil, signal, statistics, subprocess, time

program, runs, work = os.environ["PEBBLENOOK_PROGRAM"], int(os.environ["PEBBLENOOK_RUNS"]), os.environ["PEBBLENOOK_WORK"]

def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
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

first, own, total = [], [], []
for run in range(runs):
    home = os.path.join(work, f"run{run}")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/.config", XDG_DATA_HOME=f"{home}/.local/share",
               XDG_CACHE_HOME=f"{home}/.cache", BRIGHTFOLD_DATA_DIR=f"{home}/data",
               BRIGHTFOLD_CONFIG_DIR=f"{home}/config", BRIGHTFOLD_LIBRARY=f"{home}/library")
    os.makedirs(home)
    started = time.monotonic()
    proc = subprocess.Popen([program], env=env, stderr=subprocess.PIPE, text=True)
    for line in proc.stderr:
        if line.startswith("startup: first command answered"):
            first.append((time.monotonic() - started) * 1000)
            break
    time.sleep(3)
    own.append(rss_kib(proc.pid) / 1024)
    total.append(sum(rss_kib(p) for p in [proc.pid] + descendants(proc.pid)) / 1024)
    proc.send_signal(signal.SIGTERM)
    proc.wait(timeout=10)
    shutil.rmtree(home, ignore_errors=True)

print(json.dumps({"bench": "startup", "runs": runs,
                  "first_command_ms_median": round(statistics.median(first), 1),
                  "first_command_ms_min": round(min(first), 1),
                  "rss_program_mib_median": round(statistics.median(own), 1),
                  "rss_with_web_processes_mib_median": round(statistics.median(total), 1)}))
PY
