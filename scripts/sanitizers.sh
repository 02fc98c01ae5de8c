#!/usr/bin/env bash
# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer (LeakSanitizer
# included), then the threaded tests under ThreadSanitizer. Any report fails the run.
# Usage: scripts/sanitizers.sh [asan-build-dir] [tsan-build-dir]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
asan_build=${1:-$top/build-asan}
tsan_build=${2:-$top/build-tsan}
"$top/scripts/install_deps.sh"
jobs=$(nproc)

configure_and_build() {  # build-dir sanitizers [further compiler flags]
  cmake -S "$top" -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUNVEX_WERROR=ON \
    -DLUNVEX_SANITIZE="$2" -DCMAKE_C_FLAGS=-fno-sanitize-recover=all \
    -DCMAKE_CXX_FLAGS="-fno-sanitize-recover=all ${3:-}" >/dev/null
  cmake --build "$1" -j "$jobs"
}

# Reports end the process with a failure; a smaller quarantine keeps many parallel test
# processes within the machine's memory.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:quarantine_size_mb=64:strict_string_checks=1:detect_invalid_pointer_pairs=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

. "$top/scripts/test_capacity.sh"
configure_and_build "$asan_build" address,undefined
# Beside every ring, room for the sanitizers' own memory (shadow, quarantine); each
# ring-holding test waits for that much to be free as it starts.
export LUNVEX_RING_GIB_TIMES_10=30
rings=$(rings_for_memory "$LUNVEX_RING_GIB_TIMES_10" 8)
tests_at_once=$(test_jobs)
echo "address,undefined: running tests with $rings frame rings and $tests_at_once tests at a time"
run_tests "$asan_build" "$rings" "$tests_at_once" 1200 -LE e2e
(export LSAN_OPTIONS=suppressions=$top/scripts/lsan_examples.supp
 run_tests "$asan_build" "$rings" "$tests_at_once" 1200 -L e2e)

# Only the tests whose point is threads, one at a time: under ThreadSanitizer a connected
# handle costs its ring and four times every byte it received as shadow, up to 10 GB; the two
# handles' test keeps to 12 GB by streaming half a ring round on each.
# GCC warns that ThreadSanitizer does not model a standalone fence; the lunvex tool's check of a
# copied slot has one, and the tool does not run under ThreadSanitizer.
configure_and_build "$tsan_build" thread -Wno-tsan
echo "thread: running the concurrency tests"
run_tests "$tsan_build" 2 1 1200 -R 'Concurrency'
