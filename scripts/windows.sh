#!/usr/bin/env bash
# The Windows stage: installs the mingw-w64 compilers and Wine, cross-builds the libraries the
# build needs and what of the SDK is ported, and runs its tests under Wine (ctest -L windows).
# Usage: scripts/windows.sh [build-dir]   (default: build-windows)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-windows}
mkdir -p "$build"
build=$(cd "$build" && pwd)

"$top/scripts/install_deps.sh" --with-windows
"$top/scripts/build_windows_deps.sh" "$build/deps"
cmake -S "$top" --preset windows -B "$build" -DLUNVEX_WINDOWS_DEPS="$build/deps"
cmake --build "$build" -j "${LUNVEX_BUILD_JOBS:-$(nproc)}"

# Under Wine, in network namespaces of the tests' own.
"$top/scripts/windows_tests.sh" "$build"
