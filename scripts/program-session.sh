# Sourced by the scripts that run the whole program as a user would and talk to its extension API
# (scripts/try-extension-api.sh, bench/picture_bombs.sh):
#   own_network_namespace SCRIPT ARGS...  runs SCRIPT again with ARGS in a network namespace of its
#       own, loopback up and the API's fixed port kept out of the source ports handed to outgoing
#       connections, so neither the user's copy of the program nor a parallel run is reached; in
#       that namespace already, it returns.
#   start_session WORK  a private X server and a temporary home, data, config and library folder
#       under WORK, exported to what runs next (Xvfb's pid in xvfb_pid);
#   start_program WORK PROGRAM  the program in the background on a private session bus (its pid in
#       app_pid, its output in WORK/app.log);
#   end_session  ends the program and the X server;
#   program_session PROGRAM NAME  the session and the program in a fresh folder
#       /tmp/pebblenook-NAME.XXXXXX (in work), ended and removed when the script exits;
#   extension_origin  the browser extension's origin as cmake/core_deps.cmake sets it by default.
xvfb_pid= app_pid=

own_network_namespace() {
  if [ -z "${PEBBLENOOK_OWN_NETNS:-}" ]; then
    exec unshare -n env PEBBLENOOK_OWN_NETNS=1 bash -c \
      'ip link set lo up && echo 41920 >/proc/sys/net/ipv4/ip_local_reserved_ports && exec bash "$0" "$@"' "$@"
  fi
}

start_session() {
  local work=$1 display
  mkfifo "$work/display"
  # Xvfb's buffers stay in its heap (see tests/e2e/run_e2e.sh).
  MALLOC_MMAP_THRESHOLD_=33554432 MALLOC_TRIM_THRESHOLD_=134217728 Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  read -r -t 20 display <"$work/display" || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
  mkdir -p "$work/home" "$work/library" "$work/runtime"
  chmod 700 "$work/runtime"
  export DISPLAY=":$display" NO_AT_BRIDGE=1 GTK_A11Y=none
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
  export XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime"
  export BRIGHTFOLD_DATA_DIR="$work/data" BRIGHTFOLD_CONFIG_DIR="$work/config" BRIGHTFOLD_LIBRARY="$work/library"
}

start_program() {
  local work=$1 program=$2
  dbus-run-session -- bash -c 'echo $$ >"$0/app.pid"; exec "$1" --background' "$work" "$program" >"$work/app.log" 2>&1 &
  for _ in $(seq 1 100); do
    [ -s "$work/app.pid" ] && break
    sleep 0.1
  done
  app_pid=$(cat "$work/app.pid")
}

end_session() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}

program_session() {
  work=$(mktemp -d "/tmp/pebblenook-$2.XXXXXX")
  trap 'end_session; wait 2>/dev/null || true; rm -rf "$work"' EXIT
  start_session "$work"
  start_program "$work" "$1"
}

extension_origin() {
  sed -n 's/.*PEBBLENOOK_EXTENSION_ORIGIN_1 "\(chrome-extension:[^"]*\)".*/\1/p' cmake/core_deps.cmake
}
