#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks (run as root): by default everything to build and
# test LunvexClient (packages.txt); with --user only what building and installing the library
# and its examples needs (packages-user.txt); with --with-32bit also the i386 packages of the
# 32-bit build, with --with-windows the cross compilers and Wine.
# Usage: scripts/install_deps.sh [--user] [--with-32bit] [--with-windows]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=("$here/packages.txt")
for switch in "$@"; do
  case "$switch" in
    --user) lists[0]=$here/packages-user.txt ;;
    --with-32bit)
      lists+=("$here/packages-32bit.txt")
      dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
      ;;
    --with-windows) lists+=("$here/packages-windows.txt") ;;
    *) echo "install_deps.sh: unknown switch $switch" >&2; exit 2 ;;
  esac
done
mapfile -t wanted < <(cat "${lists[@]}" | grep -v -E '^\s*(#|$)')
missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
