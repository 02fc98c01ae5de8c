#!/usr/bin/env bash
# The shared library exports exactly the functions the public header declares, all named
# lunvex_* or is_lunvex_*, and carries the SONAME of the project's major version.
# Usage: check_exports.sh library header major-version
set -euo pipefail
lib=$1
header=$2
major=$3
declared=$("$(dirname "$0")/declared_exports.sh" "$header")
exported=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWwDdBbRrVvIi]$/ {print $3}' |
  grep -v -E '^(_init|_fini|_edata|_end|__bss_start)$' | sed 's/@.*//' | sort -u)
if [ "$declared" != "$exported" ]; then
  echo "declared but not exported:"; comm -23 <(echo "$declared") <(echo "$exported")
  echo "exported but not declared:"; comm -13 <(echo "$declared") <(echo "$exported")
  exit 1
fi
soname=$(readelf -d "$lib" | grep -oE 'SONAME.*\[[^]]+\]' | grep -oE '\[[^]]+\]')
[ "$soname" = "[libLunvexClient.so.$major]" ] || { echo "SONAME is $soname"; exit 1; }
echo "$(echo "$exported" | wc -l) exports match the header; SONAME $soname"
