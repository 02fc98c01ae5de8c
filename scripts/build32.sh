#!/usr/bin/env bash
# Builds the library and the four example programs made for 32-bit hosts with -m32, against
# the i386 development packages (scripts/install_deps.sh --with-32bit installs them).
# Usage: scripts/build32.sh [build-dir]   (default: build-m32; LUNVEX_BUILD_JOBS=N builds with N jobs)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-m32}
PKG_CONFIG_LIBDIR=/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig \
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUNVEX_WERROR=ON \
  -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 -DCMAKE_LIBRARY_ARCHITECTURE=i386-linux-gnu \
  -DLUNVEX_BUILD_TESTS=OFF -DLUNVEX_BUILD_SIMULATOR=OFF -DLUNVEX_BUILD_TOOLS=OFF \
  -DLUNVEX_32BIT_EXAMPLES_ONLY=ON
cmake --build "$build" -j "${LUNVEX_BUILD_JOBS:-$(nproc)}"
# The SONAME's major comes from the project's one version, through the header the build wrote.
major=$(awk '$2 == "LUNVEX_VERSION_MAJOR" {print $3}' "$build/LunvexClient/include/lunvex_version.h")
lib=$build/LunvexClient/libLunvexClient.so.$major
readelf -h "$lib" | grep -q "ELF32" || { echo "not a 32-bit library: $lib"; exit 1; }
"$top/tests/header/check_exports.sh" "$lib" "$major" \
  "$top/LunvexClient/include/LunvexClient.h:LUNVEX_2" \
  "$top/LunvexClient/include/LunvexClientExtensions.h:LUNVEX_EXT_1"
