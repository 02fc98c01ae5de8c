#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan and UBSan inside) and runs each for a bounded
# time from the committed seed corpus. Any crash, sanitizer report or broken invariant fails.
# Usage: scripts/fuzz.sh [seconds per target, default 30] [build-dir, default build-fuzz]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
build=${2:-$top/build-fuzz}
"$top/scripts/install_deps.sh"  # clang and its sanitizer runtimes are in packages.txt
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUNVEX_WERROR=ON -DLUNVEX_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzz_targets -j "$(nproc)"

# The targets as fuzz/CMakeLists.txt lists them (every fuzz_* executable there).
mapfile -t targets <"$build/fuzz/targets.txt"
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
passed=0
failed=0
for target in "${targets[@]}"; do
  # New inputs go to a working corpus in the build folder; the committed seeds stay as they are.
  work="$build/fuzz-corpus/$target"
  mkdir -p "$work"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
    -artifact_prefix="$artifacts/$target-")
  [ -f "$top/fuzz/$target.dict" ] && options+=(-dict="$top/fuzz/$target.dict")
  log="$build/fuzz-$target.log"
  if "$build/fuzz/fuzz_$target" "${options[@]}" "$work" "$top/fuzz/corpus/$target" >"$log" 2>&1; then
    passed=$((passed + 1))
    verdict=ok
  else
    failed=$((failed + 1))
    verdict=FAILED
  fi
  runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
  coverage=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1)
  printf '%-20s %-6s %s executions, %s\n' "$target" "$verdict" "${runs:-?}" "${coverage:-no coverage}"
  if [ "$verdict" = FAILED ]; then
    grep -E 'invariant broken|ERROR:|SUMMARY:|Test unit written' "$log" | head -10 || true
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
