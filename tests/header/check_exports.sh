#!/usr/bin/env bash
# The shared library exports exactly the functions its public headers declare, all named
# lunvex_* or is_lunvex_*, each in its header's symbol version (the fixed interface in
# LUNVEX_2, the additions in LUNVEX_EXT_1), and carries the SONAME of the project's major
# version.
# Usage: check_exports.sh library major-version header:version [header:version ...]
set -euo pipefail
lib=$1
major=$2
shift 2
# "name@@VERSION" for each defined dynamic symbol (the default version of each).
symbols=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWwDdBbRrVvIi]$/ {print $3}' |
  grep -v -E '^(_init|_fini|_edata|_end|__bss_start)(@|$)')
declared=""
versioned=""
for pair in "$@"; do
  header=${pair%:*}
  version=${pair##*:}
  names=$("$(dirname "$0")/declared_exports.sh" "$header")
  declared+="$names"$'\n'
  versioned+=$(echo "$names" | sed "s/\$/@@$version/")$'\n'
done
declared=$(echo "$declared" | grep -v '^$' | sort -u)
versioned=$(echo "$versioned" | grep -v '^$' | sort -u)
# Only default-versioned definitions count: the bare names nm lists are the version nodes.
exported=$(echo "$symbols" | grep '@@' | sort -u)
names=$(echo "$exported" | sed 's/@.*//' | sort -u)
if [ "$declared" != "$names" ]; then
  echo "declared but not exported:"; comm -23 <(echo "$declared") <(echo "$names")
  echo "exported but not declared:"; comm -13 <(echo "$declared") <(echo "$names")
  exit 1
fi
if [ "$versioned" != "$exported" ]; then
  echo "in another symbol version than their header's:"
  comm -13 <(echo "$versioned") <(echo "$exported")
  exit 1
fi
soname=$(readelf -d "$lib" | grep -oE 'SONAME.*\[[^]]+\]' | grep -oE '\[[^]]+\]')
[ "$soname" = "[libLunvexClient.so.$major]" ] || { echo "SONAME is $soname"; exit 1; }
echo "$(echo "$names" | wc -l) exports match the headers and their versions; SONAME $soname"
