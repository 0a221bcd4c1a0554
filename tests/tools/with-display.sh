#!/usr/bin/env bash
# Runs a command in a virtual display of its own, with a window manager and a
# session bus of its own, and cleans up after it. The exit status is the command's.
#   tests/tools/with-display.sh COMMAND [ARGS...]
set -euo pipefail

if [ "${WITH_DISPLAY_INNER:-}" != 1 ]; then
  export WITH_DISPLAY_INNER=1
  exec dbus-run-session -- "$0" "$@"
fi
unset WITH_DISPLAY_INNER WAYLAND_DISPLAY

work=$(mktemp -d)
xvfb_pid=
wm_pid=
cleanup() {
  set +e
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb takes the display's lock file itself and gives up when another server
# holds it, so parallel runs try numbers until one is theirs. -displayfd only
# tells when the server takes connections.
start_xvfb() {
  local n=$1
  rm -f "$work/ready"
  Xvfb ":$n" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/ready" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 200); do
    [ -s "$work/ready" ] && return 0
    kill -0 "$xvfb_pid" 2>/dev/null || { wait "$xvfb_pid" 2>/dev/null || true; xvfb_pid=; return 1; }
    sleep 0.05
  done
  return 1
}
n=$((20 + RANDOM % 400))
for _ in $(seq 50); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ] && start_xvfb "$n"; then break; fi
  n=$((n + 1))
done
[ -n "$xvfb_pid" ] || { cat "$work/xvfb.log" >&2; echo "with-display: no virtual display could be started" >&2; exit 1; }
export DISPLAY=":$n"
export GDK_BACKEND=x11 NO_AT_BRIDGE=1

openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
wm_ready=
for _ in $(seq 100); do
  timeout 2 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && { wm_ready=1; break; }
  sleep 0.05
done
[ -n "$wm_ready" ] || { echo "with-display: openbox did not start:" >&2; cat "$work/openbox.log" >&2; }

set +e
"$@"
status=$?
set -e
exit "$status"
