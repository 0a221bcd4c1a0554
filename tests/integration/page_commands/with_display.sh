#!/bin/sh
# Runs a command in a private virtual display and session bus; listing the
# tests of a GoogleTest program needs neither.
set -eu
for arg in "$@"; do
    [ "$arg" = "--gtest_list_tests" ] && exec "$@"
done

dir=$(mktemp -d)
cleanup() {
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    # The web engine's helpers may still be writing their caches as they go.
    rm -rf "$dir" 2>/dev/null || true
}
trap cleanup EXIT
# Xvfb picks a free display itself and writes its number, so tests running
# side by side never race for one.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
    [ -s "$dir/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || { cat "$dir/xvfb.log" >&2; exit 1; }
    sleep 0.05
done
[ -s "$dir/display" ] || { echo "with_display: Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(cat "$dir/display")"
export DISPLAY
# Keep the test's own settings and data away from the user's.
export XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache"
# No accessibility bus: nothing here reads it, and it only adds start-up noise.
export NO_AT_BRIDGE=1
dbus-run-session -- "$@"
