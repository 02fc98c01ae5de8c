#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test.
# Usage: scripts/test.sh [build-dir]   (default: build)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
"$top/scripts/install_deps.sh" --with-32bit
# The 32-bit library and its four programs first: the main build's tests run one of them.
"$top/scripts/build32.sh" "$build-m32"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUNVEX_WERROR=ON \
  -DLUNVEX_M32_EXAMPLES="$build-m32/examples"
cmake --build "$build" -j "$(nproc)"

# Every connected handle holds a 1.95 GB frame ring: let ctest run as many ring-holding tests
# at once as this machine's memory allows, and many more of the idle ones. Each ring-holding
# test waits, as it starts, until its rings' memory is free now (tests/support/ring_memory_wait.sh).
. "$top/scripts/test_capacity.sh"
export LUNVEX_RING_GIB_TIMES_10=22
rings=$(rings_for_memory "$LUNVEX_RING_GIB_TIMES_10" 10)
jobs=$(test_jobs)
echo "running tests with $rings frame rings and $jobs tests at a time"
run_tests "$build" "$rings" "$jobs" 900
