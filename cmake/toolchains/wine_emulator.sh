#!/bin/sh
# The Windows build's test emulator (mingw-w64-x86_64.cmake): runs a program under Wine in the
# prefix that LUNVEX_WINEPREFIX names, else in the build's own, with Wine's debug output off.
# Usage: wine_emulator.sh default-prefix wine64 program [arguments]
prefix=${LUNVEX_WINEPREFIX:-$1}
wine=$2
shift 2
WINEPREFIX=$prefix WINEDEBUG=-all exec "$wine" "$@"
