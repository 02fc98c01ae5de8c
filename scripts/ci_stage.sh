#!/usr/bin/env bash
# One stage of CI: the build it makes and the tests it runs. .ci/run runs the stages in order; a
# developer runs any one of them the same way (as root: the namespace tests need it). Every test
# runs in the plain stage; each other stage runs only what it finds that the plain one cannot,
# picked by the labels of tests/stages.cmake (docs/testing.md says what each runs and why). Each
# build is one preset of CMakePresets.json, made once.
# Usage: scripts/ci_stage.sh STAGE [build-dir]
#   plain       presets m32 and default: every test (the 32-bit examples for their one case)
#   clang       preset clang: every target with -Wthread-safety -Werror, the fuzz targets among them
#   fuzz        the clang build's fuzz targets, LUNVEX_FUZZ_SECONDS (default 30) s each
#   sanitizers  preset asan, only the programs it runs: the tests labelled sanitizers
#   sanitizers-all  the same build, every test it has (a long run, outside CI)
#   threads     preset tsan, only the programs it runs: the tests labelled threads
#   windows     preset windows, cross-built: the tests labelled windows, under Wine
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
stage=${1:?usage: ci_stage.sh STAGE [build-dir]}
. "$top/scripts/test_capacity.sh"

# configure preset build-dir [cmake options]: the preset's build in build-dir.
configure() {
  local preset=$1 build=$2
  shift 2
  mkdir -p "$build"
  cmake -S "$top" --preset "$preset" -B "$build" "$@" >"$build/configure.log" 2>&1 || {
    cat "$build/configure.log"
    return 1
  }
}

case "$stage" in
  plain)
    build=${2:-$top/build}
    "$top/scripts/install_deps.sh" --with-32bit
    # The 32-bit library and its examples first: the default build's tests run one of them.
    "$top/scripts/build32.sh" "$build-m32"
    configure default "$build" -DLUNVEX_M32_EXAMPLES="$build-m32/examples"
    cmake --build "$build" -j "$(build_jobs)"
    # Every connected handle holds a 1.95 GB frame ring; each ring-holding test waits, as it
    # starts, until its rings' memory is free now (tests/support/ring_memory_wait.sh).
    export LUNVEX_RING_GIB_TIMES_10=22
    rings=$(rings_for_memory "$LUNVEX_RING_GIB_TIMES_10" 10)
    echo "plain: every test, $rings frame rings and $(test_jobs) tests at a time"
    run_tests "$build" "$rings" "$(test_jobs)" 900
    ;;
  clang)
    build=${2:-$top/build-clang}
    "$top/scripts/install_deps.sh"  # clang and its sanitizer runtimes are in packages.txt
    configure clang "$build"
    grep -q -- '-Wthread-safety' "$build/LunvexClient/CMakeFiles/lunvex_exports.dir/flags.make" || {
      echo "ci_stage.sh: the clang build lacks -Wthread-safety" >&2
      exit 1
    }
    cmake --build "$build" -j "$(build_jobs)"
    echo "thread-safety analysis: clean"
    ;;
  fuzz)
    "$top/scripts/fuzz.sh" "${LUNVEX_FUZZ_SECONDS:-30}" "${2:-$top/build-clang}"
    ;;
  sanitizers | sanitizers-all)
    build=${2:-$top/build-asan}
    "$top/scripts/install_deps.sh"
    configure asan "$build"
    # Only the programs the selected tests run; sanitizers-all builds and runs everything.
    targets=(--target sanitizer_programs)
    [ "$stage" = sanitizers ] || targets=()
    cmake --build "$build" -j "$(build_jobs)" "${targets[@]}"
    # Reports end the process with a failure; a smaller quarantine keeps many parallel test
    # processes within the machine's memory. The examples' deliberate leaks at exit are listed
    # in lsan_examples.supp.
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:quarantine_size_mb=64:strict_string_checks=1:detect_invalid_pointer_pairs=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export LSAN_OPTIONS=suppressions=$top/scripts/lsan_examples.supp
    # Beside every ring, room for the sanitizers' own memory (shadow, quarantine).
    export LUNVEX_RING_GIB_TIMES_10=30
    rings=$(rings_for_memory "$LUNVEX_RING_GIB_TIMES_10" 8)
    echo "address,undefined: $rings frame rings and $(test_jobs) tests at a time"
    selection=(-L '^sanitizers$')
    [ "$stage" = sanitizers ] || selection=()
    run_tests "$build" "$rings" "$(test_jobs)" 1200 "${selection[@]}"
    ;;
  threads)
    build=${2:-$top/build-tsan}
    "$top/scripts/install_deps.sh"
    configure tsan "$build"
    cmake --build "$build" -j "$(build_jobs)" --target threads_programs
    export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
    # One test at a time: under ThreadSanitizer a connected handle costs its ring and four times
    # every byte it received as shadow, up to 10 GB; the two handles' test keeps to 12 GB by
    # streaming half a ring round on each.
    echo "thread: the concurrency tests, one at a time"
    run_tests "$build" 2 1 1200 -L '^threads$'
    ;;
  windows)
    "$top/scripts/windows.sh" "${2:-$top/build-windows}"
    ;;
  *)
    echo "ci_stage.sh: unknown stage $stage (plain, clang, fuzz, sanitizers, sanitizers-all," \
      "threads, windows)" >&2
    exit 2
    ;;
esac
