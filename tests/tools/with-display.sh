#!/usr/bin/env bash
# Runs a command in a virtual display of its own, with a window manager and a
# session bus of its own, and cleans up after it. The exit status is the command's.
#   tests/tools/with-display.sh COMMAND [ARGS...]
set -euo pipefail

unset WAYLAND_DISPLAY

work=$(mktemp -d)
bus_pid=
xvfb_pid=
wm_pid=
cleanup() {
  set +e
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null && wait "$bus_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The bus daemon's own complaints (it cannot raise its file limit in a
# container) go to a log, not into the test's output.
dbus-daemon --session --nofork --print-address=3 3>"$work/bus" 2>"$work/dbus.log" &
bus_pid=$!
for _ in $(seq 200); do
  [ -s "$work/bus" ] && break
  kill -0 "$bus_pid" 2>/dev/null || break
  sleep 0.02
done
[ -s "$work/bus" ] || { cat "$work/dbus.log" >&2; echo "with-display: no session bus could be started" >&2; exit 1; }
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")

# Xvfb takes the display's lock file itself and gives up when another server
# holds it, so parallel runs try numbers until one is theirs. (-displayfd
# would skip the lock file, and with it this protection.)
start_xvfb() {
  local n=$1
  # -noreset: the server must not reset between the readiness probe and the first real client.
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 200); do
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
      wait "$xvfb_pid" 2>/dev/null || true
      xvfb_pid=
      return 1
    fi
    timeout 2 xprop -display ":$n" -root >/dev/null 2>&1 && return 0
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
[ -n "$wm_ready" ] || { echo "with-display: openbox did not start on $DISPLAY:" >&2; cat "$work/openbox.log" >&2; }

set +e
"$@"
status=$?
set -e
exit "$status"
