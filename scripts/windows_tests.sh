#!/usr/bin/env bash
# Runs the Windows build's tests under Wine (ctest -L windows) in network namespaces of their
# own, the host side of the test world (tests/support/netns_world.py): Wine binds every
# loopback address of a UDP socket as 0.0.0.0, so the simulator's fixed ports would otherwise
# collide with any other program on the machine that uses them (the Linux tests among them).
# Needs root for the namespaces; scripts/windows.sh calls it.
# Within a namespace the tests that bind the camera's ports run one at a time, and most of
# their time is the camera's fixed pauses, so where there are processors for it the tests are
# dealt out to several worlds (LUNVEX_WINDOWS_SHARDS; by default one per two processors, at
# most three), each with a Wine prefix and server of its own, and run there side by side.
# On two processors two parts streaming at once lost datagrams, so one part runs there.
# The labels run are LUNVEX_WINDOWS_LABELS (default ^windows$, CI's choice; what it leaves to a
# run by hand carries wine-long and runs with LUNVEX_WINDOWS_LABELS='^(windows|wine-long)$',
# tests/stages.cmake says which; cmake/platform_tests.cmake what Wine cannot run at all).
# Usage: scripts/windows_tests.sh build-dir [ctest arguments]
set -euo pipefail
labels=${LUNVEX_WINDOWS_LABELS:-^windows\$}
export LUNVEX_WINDOWS_LABELS=$labels
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
shift
. "$top/scripts/test_capacity.sh"

# The same wine64 as the tool-chain file gives ctest.
wine64=$(sed -n 's/^LUNVEX_WINE64:FILEPATH=//p' "$build/CMakeCache.txt")

# in_world shard command...: runs the command in the host side of a world of its own, with a
# Wine prefix whose server runs there: a prefix has one server and the server lives in one
# namespace, so each part has its own.
in_world() {
  local prefix=$build/wineprefix
  [ "$1" -eq 1 ] || prefix=$build/wineprefix-$1
  shift
  /usr/bin/python3 -B "$top/tests/support/netns_world.py" run --cameras 0 --wine "$wine64" \
    --wine-prefix "$prefix" -- "$@"
}

if [ "${LUNVEX_WINDOWS_SHARD:-}" = "" ]; then
  # Streaming tests claim frame rings as run_tests bounds them; the parts share the rings,
  # at least one each.
  rings=$(rings_for_memory 20 8)
  shards=$(($(nproc) / 2))
  [ "$shards" -ge 2 ] || shards=1
  [ "$shards" -le 3 ] || shards=3
  shards=${LUNVEX_WINDOWS_SHARDS:-$shards}
  [ "$shards" -le "$rings" ] || shards=$rings
  shard_rings=$((rings / shards))
  rm -f "$build/windows-tests-listed"
  if [ "$shards" -eq 1 ]; then
    LUNVEX_WINDOWS_SHARD=1 LUNVEX_WINDOWS_SHARDS=1 LUNVEX_TEST_RINGS=$rings \
      in_world 1 "$0" "$build" "$@"
    exit
  fi
  pids=()
  for shard in $(seq 1 "$shards"); do
    LUNVEX_WINDOWS_SHARD=$shard LUNVEX_WINDOWS_SHARDS=$shards LUNVEX_TEST_RINGS=$shard_rings \
      in_world "$shard" "$0" "$build" "$@" >"$build/windows-tests-$shard.log" 2>&1 &
    pids+=($!)
  done
  failed=0
  for shard in $(seq 1 "$shards"); do
    status=0
    wait "${pids[$((shard - 1))]}" || status=$?
    echo "=== Windows tests, part $shard of $shards (exit status $status)"
    cat "$build/windows-tests-$shard.log"
    [ "$status" -eq 0 ] || failed=1
  done
  exit "$failed"
fi

# In the world: its Wine server runs for the whole part, started inside the namespace (Wine's
# server creates the sockets, so they live where it does, and each test then starts in
# milliseconds instead of seconds), and Wine's helper processes were started with it, where
# they hold no output of ctest's open. The tests' emulator takes the part's prefix from here
# (cmake/toolchains/wine_emulator.sh).
shard=$LUNVEX_WINDOWS_SHARD
export LUNVEX_WINEPREFIX=$WINEPREFIX

# ctest lists each program's tests when it first runs it and keeps the list in the build
# folder: the first part lists them alone, and the others wait for it rather than write the
# same files at the same time (at most 10 minutes, then they list them themselves).
if [ "$shard" -eq 1 ]; then
  ctest --test-dir "$build" -N -L "$labels" >"$build/windows-tests-list.log" 2>&1 || true
  touch "$build/windows-tests-listed"
else
  for _ in $(seq 1 600); do
    [ ! -e "$build/windows-tests-listed" ] || break
    sleep 1
  done
fi

# Each part's ring file and report are its own, as the parts run at once.
jobs=$(($(nproc) < 6 ? $(nproc) : 6))
rings=$(rings_for_memory 20 8)
report=$build/windows-tests-$shard.xml
status=0
LUNVEX_RESOURCE_FILE=$build/rings-$shard.json run_tests "$build" "$rings" "$jobs" 300 \
  -L "$labels" -I "$shard,,$LUNVEX_WINDOWS_SHARDS" --output-junit "$report" "$@" || status=$?
[ "$status" -ne 0 ] || exit 0

# Under Wine a test process now and then ends at once with a failure and no output, before the
# program runs (seen twice in about 3,000 starts with many starting together, never in 80
# starts one by one): such a test, and only such a test, runs once more, and each rerun is
# printed. A test that fails in its own code fails the run at once.
[ -s "$report" ] || { echo "windows_tests.sh: ctest wrote no report ($report)" >&2; exit 1; }
mapfile -t failures < <(/usr/bin/python3 -B "$top/scripts/wine_start_failures.py" "$report")
own=0
for failure in "${failures[@]}"; do
  [ "${failure%% *}" = start ] || own=1
done
[ "$own" -eq 0 ] && [ ${#failures[@]} -gt 0 ] || exit 1
failed=0
for failure in "${failures[@]}"; do
  name=${failure#start }
  echo "windows_tests.sh: rerun of $name: Wine ended it before it ran (no output)"
  # The name as a regular expression that matches it alone.
  pattern=^$(sed 's/[][\\.*^$+?(){}|]/\\&/g' <<<"$name")\$
  LUNVEX_RESOURCE_FILE=$build/rings-$shard.json run_tests "$build" "$rings" 1 300 \
    -R "$pattern" "$@" || failed=1
done
exit "$failed"
