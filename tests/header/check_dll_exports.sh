#!/usr/bin/env bash
# LunvexClient.dll exports exactly the functions the public headers declare, by name (the C
# calling convention of x86-64 Windows leaves them undecorated) and under no ordinal alone,
# the export table names the DLL itself, and the import library imports the same functions
# from it and nothing else.
# Usage: check_dll_exports.sh dll import-library header [header ...]
set -euo pipefail
dll=$1
import_library=$2
shift 2
objdump=x86_64-w64-mingw32-objdump
nm=x86_64-w64-mingw32-nm
declared=$(for header in "$@"; do "$(dirname "$0")/declared_exports.sh" "$header"; done | sort -u)
table=$("$objdump" -p "$dll")
exported=$(echo "$table" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort)
report() {
  echo "declared but not $1:"; comm -23 <(echo "$declared") <(echo "$2")
  echo "$1 but not declared:"; comm -13 <(echo "$declared") <(echo "$2")
  exit 1
}
[ "$declared" = "$exported" ] || report exported "$exported"
count=$(echo "$declared" | wc -l)
addresses=$(echo "$table" | sed -n 's/^[[:space:]]*Export Address Table[[:space:]]*\([0-9a-f]*\)$/\1/p' | head -n 1)
[ $((16#$addresses)) -eq "$count" ] || { echo "$((16#$addresses)) addresses for $count names"; exit 1; }
name=$(echo "$table" | sed -n 's/^Name[[:space:]]*[0-9a-f]* //p')
[ "$name" = "LunvexClient.dll" ] || { echo "the export table names $name"; exit 1; }
imported=$("$nm" "$import_library" | sed -n 's/^[0-9a-f]* I __imp_//p' | sort)
[ "$declared" = "$imported" ] || report imported "$imported"
echo "$count exports of $name match the headers, by name; its import library imports the same"
