# Sourced by the test scripts: how much of this machine ctest may use at once, and the ctest
# run that keeps to it.

# The frame rings that fit in the memory available now: each connected handle holds a 1.95 GB
# ring, and `gib-per-ring-times-10` adds what else a test holds beside it. LUNVEX_TEST_RINGS
# sets the count on a machine shared with other work. The count is read once; the tests that
# claim rings check again as each starts (tests/support/ring_memory_wait.sh, which takes the
# same figure from LUNVEX_RING_GIB_TIMES_10). A connected handle's test streams at times, sender
# and receiver each on a processor: at most two such tests per processor run at once (on two
# processors two rings kept them about a third busy). Never fewer than three: the docs test
# claims three at once (two cameras and their captures' buffers), and ctest fails a test that
# claims more than there are.
# Usage: rings_for_memory gib-per-ring-times-10 max-rings
rings_for_memory() {
  local available_kb rings most=$2
  available_kb=$(awk '/MemAvailable/ {print $2}' /proc/meminfo)
  rings=$(( (available_kb / 1024 / 1024 - 4) * 10 / $1 ))
  [ "$most" -le $(($(nproc) * 2)) ] || most=$(($(nproc) * 2))
  [ "$rings" -le "$most" ] || rings=$most
  rings=${LUNVEX_TEST_RINGS:-$rings}
  [ "$rings" -ge 3 ] || rings=3
  echo "$rings"
}

# Compile jobs: one per processor (LUNVEX_BUILD_JOBS on a machine shared with other work).
build_jobs() {
  echo "${LUNVEX_BUILD_JOBS:-$(nproc)}"
}

# Tests at once: most of them idle through the camera's fixed pauses, but the streaming ones
# need a processor each for sender and receiver, so a small machine runs fewer together.
test_jobs() {
  local jobs=$(( $(nproc) * 4 ))
  [ "$jobs" -ge 8 ] || jobs=8
  [ "$jobs" -le 24 ] || jobs=24
  echo "$jobs"
}

# ctest in `build-dir`, at most `rings` ring-holding tests and `jobs` tests at once, each ended
# after `timeout` seconds; further arguments select tests. Runs side by side in one build
# folder name a resource file each in LUNVEX_RESOURCE_FILE.
# Usage: run_tests build-dir rings jobs timeout [ctest arguments]
run_tests() {
  local build rings=$2 jobs=$3 timeout=$4 resources
  build=$(cd "$1" && pwd)  # ctest reads the resource file from inside the build folder
  resources=${LUNVEX_RESOURCE_FILE:-$build/rings.json}
  shift 4
  printf '{"version": {"major": 1, "minor": 0}, "local": [{"rings": [{"id": "0", "slots": %d}]}]}\n' \
    "$rings" > "$resources"
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout "$timeout" \
    --resource-spec-file "$resources" "$@"
}
