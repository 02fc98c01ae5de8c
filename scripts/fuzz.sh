#!/usr/bin/env bash
# Runs each libFuzzer target (ASan and UBSan inside) for a bounded time from the committed seed
# corpus, as many at once as there are processors; CI's fuzz stage (30 s each). The targets are
# those fuzz/CMakeLists.txt builds in the clang build (preset clang, which scripts/ci_stage.sh
# clang makes; made here if it is not). Any crash, sanitizer report or broken invariant fails.
# A longer campaign is the same run with more seconds (scripts/fuzz.sh 300).
# Usage: scripts/fuzz.sh [seconds per target, default 30] [build-dir, default build-clang]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
build=${2:-$top/build-clang}
if [ ! -e "$build/CMakeCache.txt" ]; then
  "$top/scripts/install_deps.sh"  # clang and its sanitizer runtimes are in packages.txt
  cmake -S "$top" --preset clang -B "$build" >/dev/null
fi
cmake --build "$build" --target fuzz_targets -j "${LUNVEX_BUILD_JOBS:-$(nproc)}"

artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

# fuzz_one target: one bounded run; its verdict line on standard output, its log in the build.
fuzz_one() {
  local target=$1 work log options runs coverage verdict=ok
  # New inputs go to a working corpus in the build folder; the committed seeds stay as they are.
  work="$build/fuzz-corpus/$target"
  mkdir -p "$work"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
    -artifact_prefix="$artifacts/$target-")
  [ -f "$top/fuzz/$target.dict" ] && options+=(-dict="$top/fuzz/$target.dict")
  log="$build/fuzz-$target.log"
  "$build/fuzz/fuzz_$target" "${options[@]}" "$work" "$top/fuzz/corpus/$target" >"$log" 2>&1 ||
    verdict=FAILED
  runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
  coverage=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1)
  printf '%-20s %-6s %s executions, %s\n' "$target" "$verdict" "${runs:-?}" "${coverage:-no coverage}"
  if [ "$verdict" = FAILED ]; then
    grep -E 'invariant broken|ERROR:|SUMMARY:|Test unit written' "$log" | head -10 || true
  fi
}
export -f fuzz_one
export build top seconds artifacts

# The targets as fuzz/CMakeLists.txt lists them (every fuzz_* executable there).
mapfile -t targets <"$build/fuzz/targets.txt"
[ ${#targets[@]} -gt 0 ] || { echo "fuzz.sh: no fuzz targets in $build/fuzz/targets.txt" >&2; exit 1; }
results=$(printf '%s\n' "${targets[@]}" | xargs -P "$(nproc)" -I{} bash -c 'fuzz_one {}')
echo "$results"
failed=$(grep -c ' FAILED ' <<<"$results" || true)
echo "fuzz: $((${#targets[@]} - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
