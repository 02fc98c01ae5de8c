#!/usr/bin/env bash
# Runs the Windows build's tests under Wine (ctest -L windows) in a network namespace of its
# own: Wine binds every loopback address of a UDP socket as 0.0.0.0, so the simulator's fixed
# ports would otherwise collide with any other program on the machine that uses them (the
# Linux tests among them). Needs root for the namespace; scripts/windows.sh calls it.
# Usage: scripts/windows_tests.sh build-dir [ctest arguments]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
shift
if [ "${LUNVEX_WINDOWS_NAMESPACE:-}" != 1 ]; then
  LUNVEX_WINDOWS_NAMESPACE=1 exec unshare --net -- "$0" "$build" "$@"
fi
ip link set lo up

# The same prefix and the same wine64 as the tool-chain file gives ctest.
wine_dir=$(dirname "$(sed -n 's/^LUNVEX_WINE64:FILEPATH=//p' "$build/CMakeCache.txt")")
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
# One server for the whole run, started inside the namespace: Wine's server creates the
# sockets, so they live where it does. Each test then starts in milliseconds instead of
# seconds.
"$wine_dir/wineserver" -p
trap '"$wine_dir/wineserver" -k 2>/dev/null || true' EXIT
# Wine's own helper processes start with the first program of a prefix and live as long as
# the server. Started here, they hold this log open; started by ctest's test listing, they
# would hold its output pipe, and the listing would wait for them until its time-out.
"$wine_dir/wine64" wineboot --init >"$build/wineboot.log" 2>&1 </dev/null

# Under Wine a test process now and then ends at once with a failure and no output, before
# the program runs (seen twice in about 3,000 starts with many starting together, never in 80
# starts one by one): such a test runs once more. A test that fails in its own code fails
# again and fails the run. Streaming tests claim frame rings as run_tests bounds them.
. "$top/scripts/test_capacity.sh"
jobs=$(($(nproc) < 6 ? $(nproc) : 6))
run_tests "$build" "$(rings_for_memory 20 8)" "$jobs" 300 -L windows --repeat until-pass:2 "$@"
