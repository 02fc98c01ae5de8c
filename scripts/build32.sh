#!/usr/bin/env bash
# Builds the library and the four example programs made for 32-bit hosts with -m32, against
# the i386 development packages (scripts/install_deps.sh --with-32bit installs them).
# The preset m32 of CMakePresets.json.
# Usage: scripts/build32.sh [build-dir]   (default: build-m32; LUNVEX_BUILD_JOBS=N builds with N jobs)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-m32}
cmake -S "$top" --preset m32 -B "$build"
cmake --build "$build" -j "${LUNVEX_BUILD_JOBS:-$(nproc)}"
# The SONAME's major comes from the project's one version, through the header the build wrote.
major=$(awk '$2 == "LUNVEX_VERSION_MAJOR" {print $3}' "$build/LunvexClient/include/lunvex_version.h")
lib=$build/LunvexClient/libLunvexClient.so.$major
readelf -h "$lib" | grep -q "ELF32" || { echo "not a 32-bit library: $lib"; exit 1; }
"$top/tests/header/check_exports.sh" "$lib" "$major" \
  "$top/LunvexClient/include/LunvexClient.h:LUNVEX_2" \
  "$top/LunvexClient/include/LunvexClientExtensions.h:LUNVEX_EXT_1"
