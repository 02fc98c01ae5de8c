#!/usr/bin/env bash
# The Wine benchmark: the native sender (wine_stream_bench of the Linux build) against the
# Windows receivers under Wine (the Windows build), in a network namespace and with a Wine
# server of their own: the test world's (tests/support/netns_world.py) host side, its loopback
# alone. Root, for the namespace. Figures are Wine's, never Windows'.
# Usage: bench/wine/wine_stream_bench.sh linux-build windows-build [--rates R,R] [--frames N] [--turns N]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
linux=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
shift 2
wine64=$(sed -n 's/^LUNVEX_WINE64:FILEPATH=//p' "$windows/CMakeCache.txt")
bin=$windows/bin
receivers=("$bin/wine_bare_receiver.exe")
[ -f "$bin/wine_library_receiver.exe" ] && receivers+=("$bin/wine_library_receiver.exe")
exec /usr/bin/python3 -B "$top/tests/support/netns_world.py" run --cameras 0 \
  --wine "$wine64" --wine-prefix "$windows/wineprefix" -- \
  "$linux/bench/wine_stream_bench" "$wine64" "${receivers[@]}" "$@"
