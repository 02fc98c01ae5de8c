#!/usr/bin/env bash
# The Wine benchmark: the native sender (wine_stream_bench of the Linux build) against the
# Windows receivers under Wine (the Windows build), in a network namespace and with a Wine
# server of their own, as the Windows tests run (scripts/windows_tests.sh). Root, for the
# namespace. Figures are Wine's, never Windows'.
# Usage: bench/wine/wine_stream_bench.sh linux-build windows-build [--rates R,R] [--frames N] [--turns N]
set -euo pipefail
linux=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
shift 2
if [ "${LUNVEX_WINDOWS_NAMESPACE:-}" != 1 ]; then
  LUNVEX_WINDOWS_NAMESPACE=1 exec unshare --net -- "$0" "$linux" "$windows" "$@"
fi
ip link set lo up
wine64=$(sed -n 's/^LUNVEX_WINE64:FILEPATH=//p' "$windows/CMakeCache.txt")
export WINEPREFIX=$windows/wineprefix WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
"$(dirname "$wine64")/wineserver" -p
trap '"$(dirname "$wine64")/wineserver" -k 2>/dev/null || true' EXIT
"$wine64" wineboot --init >"$windows/wineboot.log" 2>&1 </dev/null
bin=$windows/bin
receivers=("$bin/wine_bare_receiver.exe")
[ -f "$bin/wine_library_receiver.exe" ] && receivers+=("$bin/wine_library_receiver.exe")
"$linux/bench/wine_stream_bench" "$wine64" "${receivers[@]}" "$@"
