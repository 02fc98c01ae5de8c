#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test.
# Usage: scripts/test.sh [build-dir]   (default: build)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
"$top/scripts/install-deps.sh" --with-32bit
# The 32-bit library and its four programs first: the main build's tests run one of them.
"$top/scripts/build32.sh" "$build-m32"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUNVEX_WERROR=ON \
  -DLUNVEX_M32_EXAMPLES="$build-m32/examples"
cmake --build "$build" -j "$(nproc)"

# Every connected handle holds a 1.95 GB frame ring: let ctest run as many ring-holding tests
# at once as this machine's memory allows, and many more of the idle ones.
available_kb=$(awk '/MemAvailable/ {print $2}' /proc/meminfo)
rings=$(( (available_kb / 1024 / 1024 - 4) * 10 / 22 ))
[ "$rings" -ge 2 ] || rings=2
[ "$rings" -le 10 ] || rings=10
rings=${LUNVEX_TEST_RINGS:-$rings}  # a machine shared with other work may want fewer
rings_file="$build/rings.json"
printf '{"version": {"major": 1, "minor": 0}, "local": [{"rings": [{"id": "0", "slots": %d}]}]}\n' \
  "$rings" > "$rings_file"
echo "running tests with $rings frame rings at a time"
ctest --test-dir "$build" --output-on-failure -j 24 --resource-spec-file "$rings_file" --timeout 900
