#!/usr/bin/env bash
# Runs the end-to-end test of the desktop program: a private X server, a private session bus, a
# temporary home and library, and the program driven through WebKitWebDriver.
# Usage: run_e2e.sh PROGRAM ARTIFACT_DIR FAKE_TRAY_HOST [TEST_SCRIPT] (the script defaults to e2e_test.mjs)
set -euo pipefail
# The extension API listens on a fixed port: every run gets a network namespace of its own, so
# neither a copy of the program the user is running nor a parallel test is reached. The port lies
# in the range of source ports handed to outgoing connections: a test that asks the API while no
# run listens could be given it, connect to itself, and keep the port from the next run for the
# minute its closed connection lingers. The namespace keeps it out of that range. A mount namespace
# of its own lets a test put a folder on a small disk of its own (a tmpfs), gone with the test.
if [ -z "${PEBBLENOOK_E2E_NETNS:-}" ]; then
  exec unshare -n -m env PEBBLENOOK_E2E_NETNS=1 bash -c \
    'ip link set lo up && echo 41920 >/proc/sys/net/ipv4/ip_local_reserved_ports && exec bash "$0" "$@"' "$0" "$@"
fi
program=$(realpath "$1")
artifacts=$2
tray_host=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$artifacts"
work=$(mktemp -d /tmp/pebblenook-e2e.XXXXXX)
xvfb_pid=
cleanup() {
  local status=$?
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  # Session helpers started on the test's bus may still be writing under the temporary home for a
  # moment after the test ends; the test's own result decides the exit status, not the clean-up.
  rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work" 2>/dev/null || true; }
  exit "$status"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number to descriptor 3. It keeps its state when its last
# client leaves (-noreset): see the key below.
mkfifo "$work/display"
# The window is drawn through a pixmap of its size each frame, which Xvfb's allocator took from and
# gave back to the system every time: with the window busy it spent half a processor on page faults,
# and the program's main thread waited tens of milliseconds for each of its replies. Buffers of up
# to 32 MiB come from the server's heap and stay there.
MALLOC_MMAP_THRESHOLD_=33554432 MALLOC_TRIM_THRESHOLD_=134217728 Xvfb -displayfd 3 -screen 0 1400x1000x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 20 display <"$work/display" || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
# The first key xdotool sends switches the server's keyboard to its test device, and the server
# tells every client the keymap changed. The program's hotkey library then takes its grab of
# Alt+Shift+L away and makes it again; a key pressed in between goes to the focused window. One key
# here, before any program runs, makes that switch, so the tests' keys change nothing.
DISPLAY=":$display" xdotool key shift

mkdir -p "$work/home" "$work/library"
export DISPLAY=":$display" NO_AT_BRIDGE=1 GTK_A11Y=none
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export BRIGHTFOLD_DATA_DIR="$work/data" BRIGHTFOLD_CONFIG_DIR="$work/config" BRIGHTFOLD_LIBRARY="$work/library"
export PEBBLENOOK_PROGRAM="$program" PEBBLENOOK_TRAY_HOST="$tray_host" PEBBLENOOK_ARTIFACTS="$(realpath "$artifacts")"
export PEBBLENOOK_SCREEN_GRAB="$(dirname "$tray_host")/screen_grab"
dbus-run-session -- node "$here/${4:-e2e_test.mjs}"
