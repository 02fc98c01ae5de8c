#!/usr/bin/env bash
# The Windows stage: installs the mingw-w64 compilers and Wine, cross-builds the libraries the
# build needs and what of the SDK is ported, and runs its tests under Wine (ctest -L windows).
# Usage: scripts/windows.sh [build-dir]   (default: build-windows)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-windows}
mkdir -p "$build"
build=$(cd "$build" && pwd)
jobs=$(($(nproc) < 6 ? $(nproc) : 6))

"$top/scripts/install-deps.sh" --with-windows
"$top/scripts/build-windows-deps.sh" "$build/deps"
cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchains/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUNVEX_WERROR=ON -DLUNVEX_WINDOWS_DEPS="$build/deps"
cmake --build "$build" -j "$jobs"

# The same prefix and the same wine64 as the tool-chain file gives ctest.
wine_dir=$(dirname "$(sed -n 's/^LUNVEX_WINE64:FILEPATH=//p' "$build/CMakeCache.txt")")
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
# One server for the whole run: each test then starts in milliseconds instead of seconds.
"$wine_dir/wineserver" -p
trap '"$wine_dir/wineserver" -k 2>/dev/null || true' EXIT
# Wine's own helper processes start with the first program of a prefix and live as long as
# the server. Started here, they hold this log open; started by ctest's test listing, they
# would hold its output pipe, and the listing would wait for them until its time-out.
"$wine_dir/wine64" wineboot --init >"$build/wineboot.log" 2>&1

# Under Wine a test process now and then ends at once with a failure and no output, before
# the program runs (seen twice in about 3,000 starts with many starting together, never in 80
# starts one by one): such a test runs once more. A test that fails in its own code fails
# again and fails the run.
ctest --test-dir "$build" -L windows -j "$jobs" --output-on-failure --timeout 300 \
  --repeat until-pass:2
