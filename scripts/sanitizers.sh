#!/usr/bin/env bash
# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer (LeakSanitizer
# included), then the threaded tests under ThreadSanitizer. Any report fails the run.
# Usage: scripts/sanitizers.sh [asan-build-dir] [tsan-build-dir]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
asan_build=${1:-$top/build-asan}
tsan_build=${2:-$top/build-tsan}
"$top/scripts/install-deps.sh"
jobs=$(nproc)

configure_and_build() {  # build-dir sanitizers
  cmake -S "$top" -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUNVEX_WERROR=ON \
    -DLUNVEX_SANITIZE="$2" -DCMAKE_C_FLAGS=-fno-sanitize-recover=all \
    -DCMAKE_CXX_FLAGS=-fno-sanitize-recover=all >/dev/null
  cmake --build "$1" -j "$jobs"
}

# The rings that may be held at once, as scripts/test.sh reckons them, with room for the
# sanitizers' own memory (shadow, quarantine) beside every ring. LUNVEX_TEST_RINGS sets it
# on a machine shared with others.
resource_spec() {  # build-dir gib-per-ring
  local available_kb rings
  available_kb=$(awk '/MemAvailable/ {print $2}' /proc/meminfo)
  rings=$(( (available_kb / 1024 / 1024 - 4) * 10 / $2 / 10 ))
  [ "$rings" -ge 2 ] || rings=2
  [ "$rings" -le 8 ] || rings=8
  rings=${LUNVEX_TEST_RINGS:-$rings}
  printf '{"version": {"major": 1, "minor": 0}, "local": [{"rings": [{"id": "0", "slots": %d}]}]}\n' \
    "$rings" > "$1/rings.json"
  echo "$rings"
}

# Reports end the process with a failure; a smaller quarantine keeps many parallel test
# processes within the machine's memory.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:quarantine_size_mb=64:strict_string_checks=1:detect_invalid_pointer_pairs=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

configure_and_build "$asan_build" address,undefined
rings=$(resource_spec "$asan_build" 3)
echo "address,undefined: running tests with $rings frame rings at a time"
ctest --test-dir "$asan_build" --output-on-failure -j 24 -LE e2e \
  --resource-spec-file "$asan_build/rings.json" --timeout 1200
LSAN_OPTIONS=suppressions=$top/scripts/lsan_examples.supp \
  ctest --test-dir "$asan_build" --output-on-failure -j 24 -L e2e \
  --resource-spec-file "$asan_build/rings.json" --timeout 1200

# Only the tests whose point is threads, one at a time: under ThreadSanitizer a connected
# handle costs about 6.5 GB (its ring and the shadow beside it).
configure_and_build "$tsan_build" thread
printf '{"version": {"major": 1, "minor": 0}, "local": [{"rings": [{"id": "0", "slots": 2}]}]}\n' \
  > "$tsan_build/rings.json"
echo "thread: running the concurrency tests"
ctest --test-dir "$tsan_build" --output-on-failure -j 1 -R 'Concurrency' \
  --resource-spec-file "$tsan_build/rings.json" --timeout 1200
