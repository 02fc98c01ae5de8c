#!/usr/bin/env bash
# The functions a public header declares with LUNVEX_API, one name a line, sorted: the list
# that each system's exported-symbol check holds its library to.
# Usage: declared_exports.sh header
set -euo pipefail
grep -oE 'LUNVEX_API[^(]*\b((is_)?lunvex_[a-z0-9_]+)\(' "$1" |
  grep -oE '(is_)?lunvex_[a-z0-9_]+\($' | tr -d '(' | sort -u
