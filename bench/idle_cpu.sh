#!/usr/bin/env bash
# The CPU time the desktop program and its WebKit processes use while nothing happens: runs the
# program on a library under a private X server, session bus and network namespace, and every
# WINDOW seconds (20) for SECONDS_TOTAL seconds (180) after start adds up the CPU time (user + system)
# of each process and of its busiest threads from /proc/PID/task/*/stat. Prints one JSON line;
# each window is also written to standard error as it ends. With IDLE_CPU_LOG=FILE the program's
# standard error is kept there. The library is set up as chosen
# (no first-run guide) unless IDLE_CPU_FIRST_RUN=1; IDLE_CPU_NO_BLINK=1 turns the caret's blinking off.
# Usage: bench/idle_cpu.sh LIBRARY_FOLDER DATA_FOLDER [PROGRAM]
#   The program's jobs may write to the library folder (the OCR job marks pictures as tried): give
#   it a copy. DATA_FOLDER is copied before the run.
set -euo pipefail
if [ "${PEBBLENOOK_IDLE_NETNS:-}" != 1 ]; then
  exec unshare -n env PEBBLENOOK_IDLE_NETNS=1 bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi
library=$(realpath "$1")
data=$(realpath "$2")
program=$(realpath "${3:-build/pebblenook}")
work=$(mktemp -d /tmp/pebblenook-idle.XXXXXX)
xvfb_pid=
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
cp -r "$data" "$work/data"
mkfifo "$work/display"
# Xvfb's buffers stay in its heap (see tests/e2e/run_e2e.sh).
MALLOC_MMAP_THRESHOLD_=33554432 MALLOC_TRIM_THRESHOLD_=134217728 Xvfb -displayfd 3 -screen 0 1400x1000x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 20 display <"$work/display"
export DISPLAY=":$display" NO_AT_BRIDGE=1 GTK_A11Y=none
export PEBBLENOOK_PROGRAM="$program" PEBBLENOOK_WORK="$work" PEBBLENOOK_LIBRARY="$library"
export IDLE_SECONDS="${SECONDS_TOTAL:-180}" IDLE_WINDOW="${WINDOW:-20}" IDLE_CPU_LOG="${IDLE_CPU_LOG:-/dev/null}"
dbus-run-session -- python3 - <<'PY'
import json, os, signal, subprocess, sys, time

program, work, library = os.environ["PEBBLENOOK_PROGRAM"], os.environ["PEBBLENOOK_WORK"], os.environ["PEBBLENOOK_LIBRARY"]
total, window = float(os.environ["IDLE_SECONDS"]), float(os.environ["IDLE_WINDOW"])
tick = os.sysconf("SC_CLK_TCK")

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

def comm(path):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return "?"

def threads(pid):
    # {(process name, thread id, thread name): cpu seconds}
    out = {}
    pname = comm(f"/proc/{pid}/comm")
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return out
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                text = f.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text.rsplit(")", 1)[1].split()
        if int(tid) == pid:
            name += " (main)"
        out[(pname, int(tid), name)] = (int(fields[11]) + int(fields[12])) / tick
    return out

home = os.path.join(work, "home")
os.makedirs(home)
# IDLE_CPU_NO_BLINK=1 stops the text caret's blinking (GTK's setting, which WebKit follows): on a
# machine without a GPU each blink of the focused search box redraws the whole window in software.
if os.environ.get("IDLE_CPU_NO_BLINK") == "1":
    os.makedirs(f"{home}/.config/gtk-3.0")
    with open(f"{home}/.config/gtk-3.0/settings.ini", "w") as f:
        f.write("[Settings]\ngtk-cursor-blink=false\n")
# A library in daily use: the first-run guide (animated) is not shown; IDLE_CPU_FIRST_RUN=1 shows it.
if os.environ.get("IDLE_CPU_FIRST_RUN") != "1":
    os.makedirs(f"{home}/config")
    with open(f"{home}/config/library_path.txt", "w") as f:
        f.write(library)
env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/.config", XDG_DATA_HOME=f"{home}/.local/share",
           XDG_CACHE_HOME=f"{home}/.cache", BRIGHTFOLD_DATA_DIR=f"{work}/data",
           BRIGHTFOLD_CONFIG_DIR=f"{home}/config", BRIGHTFOLD_LIBRARY=library)
log = open(os.environ["IDLE_CPU_LOG"], "w")
started = time.monotonic()
proc = subprocess.Popen([program], env=env, stderr=log)
previous = {}
windows = []
# With PEBBLENOOK_COMMAND_TRACE naming a file, the window's commands of each window are counted:
# a page that keeps asking shows up there.
trace = os.environ.get("PEBBLENOOK_COMMAND_TRACE", "")
traced = 0
def window_commands():
    try:
        with open(trace) as f:
            return sum(1 for line in f if line.startswith("window "))
    except OSError:
        return 0
end = started + total
next_at = started + window
while next_at <= end + 0.01:
    time.sleep(max(0, next_at - time.monotonic()))
    now = {}
    for p in [proc.pid] + descendants(proc.pid):
        now.update(threads(p))
    per_process, per_thread = {}, {}
    for key, cpu in now.items():
        used = cpu - previous.get(key, 0.0)
        per_process[key[0]] = per_process.get(key[0], 0.0) + used
        per_thread[f"{key[0]}/{key[2]}"] = per_thread.get(f"{key[0]}/{key[2]}", 0.0) + used
    previous = now
    commands = window_commands() if trace else 0
    busiest = sorted(per_thread.items(), key=lambda kv: -kv[1])[:8]
    windows.append({"until_s": round(next_at - started),
                    "cpu_s": {k: round(v, 2) for k, v in sorted(per_process.items())},
                    "threads": {k: round(v, 2) for k, v in busiest if v >= 0.05}})
    if trace:
        windows[-1]["window_commands"] = commands - traced
        traced = commands
    print(json.dumps(windows[-1]), file=sys.stderr, flush=True)
    next_at += window
with open("/proc/loadavg") as f:
    load = f.read().split()[0]
# Printed before the program is stopped: the way it ends is not what is measured.
print(json.dumps({"bench": "idle_cpu", "library": library, "window_s": window, "load": load,
                  "windows": windows}), flush=True)
proc.send_signal(signal.SIGTERM)
try:
    proc.wait(timeout=20)
except subprocess.TimeoutExpired:
    proc.kill()
PY
