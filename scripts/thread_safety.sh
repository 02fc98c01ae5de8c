#!/usr/bin/env bash
# Checks the lock annotations: builds the library, the simulator, the tests and the programs
# with clang, whose -Wthread-safety proves that every annotated member is touched only with
# its lock held; with warnings as errors any slip fails the build. Builds only: the tests run
# in the gcc build of scripts/test.sh.
# Usage: scripts/thread_safety.sh [build-dir]   (default: build-clang)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-clang}
"$top/scripts/install_deps.sh"
# No code is run, so no optimisation is worth its compile time.
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DLUNVEX_WERROR=ON \
  >/dev/null
grep -q -- '-Wthread-safety' "$build/LunvexClient/CMakeFiles/lunvex_exports.dir/flags.make" || {
  echo "thread_safety.sh: the clang build lacks -Wthread-safety" >&2
  exit 1
}
cmake --build "$build" -j "$(nproc)"
echo "thread-safety analysis: clean"
