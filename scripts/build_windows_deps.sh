#!/usr/bin/env bash
# Builds the libraries that the Windows build needs and Debian ships only for Linux: GoogleTest
# (from the googletest package's sources), libxml2 (from Debian's source package, static,
# without network, compression or Python features) and libtiff (from Debian's source package,
# static, without codecs or programs). All are cross-built with mingw-w64 into one prefix; a
# library already there is kept, so a second run costs nothing. Boost's headers, which are the
# same for every system, are linked into the prefix from Debian's libboost-dev, and so are
# nlohmann-json's (nlohmann-json3-dev), where the tool-chain file lets find_package find them.
# Usage: scripts/build_windows_deps.sh [prefix]   (default: build-windows/deps)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:-$top/build-windows/deps}
toolchain=$top/cmake/toolchains/mingw-w64-x86_64.cmake
host=x86_64-w64-mingw32
jobs=${LUNVEX_BUILD_JOBS:-$(($(nproc) < 6 ? $(nproc) : 6))}
work=$prefix/work
mkdir -p "$work"

step=""
log=""
trap 'status=$?; [ $status -eq 0 ] || echo "build_windows_deps.sh: failed while $step (log: $log)" >&2' EXIT

# Runs a step with its output in a log of its own, so that a failure names the step and the
# log instead of burying the reason in a page of compiler lines.
run_step() {
  step=$1
  log=$work/$2.log
  shift 2
  echo "build_windows_deps.sh: $step"
  "$@" >"$log" 2>&1
}

build_googletest() {
  local build=$work/googletest
  cmake -S /usr/src/googletest -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=ON
  cmake --build "$build" -j "$jobs"
  cmake --install "$build"
}

# apt-get source reads deb-src entries. Where the machine has none, they are added once, from
# the machine's own Debian entries (the same mirrors, suites and keys), in a file of their own.
ensure_deb_src() {
  local list=/etc/apt/sources.list.d/lunvex-deb-src.sources
  if grep -rqsE '^\s*(deb-src\s|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return 0
  fi
  local found=""
  # deb822 files: each stanza of Types "deb" again as "deb-src".
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -e "$file" ] || continue
    grep -qiE '^URIs:.*debian' "$file" || continue
    sed -E 's/^Types:.*/Types: deb-src/' "$file" >>"$list.new"
    found=yes
  done
  # One-line entries: every "deb" line of a Debian mirror again as "deb-src".
  if [ -e /etc/apt/sources.list ]; then
    if grep -E '^\s*deb\s.*debian' /etc/apt/sources.list | sed -E 's/^\s*deb\s/deb-src /' >"$list.lines" &&
      [ -s "$list.lines" ]; then
      mv "$list.lines" /etc/apt/sources.list.d/lunvex-deb-src.list
      found=yes
    fi
    rm -f "$list.lines"
  fi
  if [ -z "$found" ]; then
    echo "no Debian entry in /etc/apt to derive deb-src entries from" >&2
    return 1
  fi
  [ -e "$list.new" ] && mv "$list.new" "$list"
  apt-get update
}

# Debian's source package $1, unpacked into $work/$1-source. A mirror may list a version (a
# security update, say) whose files it does not all serve yet: then the newest other version
# the sources list is taken whole, never an upstream tarball without Debian's patches.
fetch_source() {
  ensure_deb_src
  local folder=$work/$1-source version
  rm -rf "$folder"
  mkdir -p "$folder"
  (cd "$folder" && apt-get source --only-source "$1") && return 0
  for version in $(apt-cache showsrc --only-source "$1" | sed -n 's/^Version: //p' | sort -u -r -V); do
    rm -rf "$folder" && mkdir -p "$folder"
    echo "fetching $1 $version instead"
    (cd "$folder" && apt-get source --only-source "$1=$version") && return 0
  done
  return 1
}

# The unpacked tree of source package $1 (its folder is named for the upstream project, $2),
# or nothing.
unpacked_source() {
  find "$work/$1-source" -mindepth 1 -maxdepth 1 -type d -name "$2-*" 2>/dev/null | head -n 1
}

# Fetches source package $1 unless its tree ($2-*) is there already.
ensure_source() {
  [ -n "$(unpacked_source "$1" "$2")" ] ||
    run_step "fetching Debian's $1 source package" "$1-source" fetch_source "$1"
}

# A static mingw build of source package $1 (its tree named for upstream project $2) into
# $work/$3 and the prefix, with the CMake options that follow.
build_static() {
  local package=$1 project=$2 name=$3 source
  shift 3
  source=$(unpacked_source "$package" "$project")
  [ -n "$source" ] || { echo "no unpacked $package source in $work/$package-source" >&2; return 1; }
  rm -rf "$work/$name"
  cmake -S "$source" -B "$work/$name" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@"
  cmake --build "$work/$name" -j "$jobs"
  cmake --install "$work/$name"
}

build_libxml2() {
  # The description reader parses local files only: no network, no compressed input, no
  # bindings, programs or plug-ins; the built-in UTF-8, UTF-16 and ISO-8859 support stands in
  # for iconv, which mingw lacks. LIBXML_STATIC while compiling it too: else each function
  # carries a dllexport, and LunvexClient.dll, which links it in, would export all of them.
  build_static libxml2 libxml2 libxml2 -DCMAKE_C_FLAGS=-DLIBXML_STATIC \
    -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_FTP=OFF -DLIBXML2_WITH_PYTHON=OFF \
    -DLIBXML2_WITH_LZMA=OFF -DLIBXML2_WITH_ZLIB=OFF -DLIBXML2_WITH_ICONV=OFF \
    -DLIBXML2_WITH_ICU=OFF -DLIBXML2_WITH_MODULES=OFF -DLIBXML2_WITH_PROGRAMS=OFF \
    -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_DEBUG=OFF
}

build_libtiff() {
  # The examples write uncompressed 16-bit strips and nothing reads a TIFF file on Windows: no
  # codec that needs another library, no programs, no C++ stream interface.
  build_static tiff tiff libtiff \
    -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF \
    -Dzlib=OFF -Dlibdeflate=OFF -Dpixarlog=OFF -Djpeg=OFF -Dold-jpeg=OFF -Djbig=OFF \
    -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF
}

if [ -e "$prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "build_windows_deps.sh: GoogleTest already in $prefix"
else
  run_step "building GoogleTest for mingw" googletest build_googletest
fi

# A library built before LIBXML_STATIC was passed still marks its functions for export.
exports_symbols() {
  # grep -c reads to the end: -q would stop early and fail the pipe.
  "$host-objdump" -s -j .drectve "$1" 2>/dev/null | grep -c -- '-export' >/dev/null
}

if [ -e "$prefix/lib/libxml2.a" ] && ! exports_symbols "$prefix/lib/libxml2.a"; then
  echo "build_windows_deps.sh: libxml2 already in $prefix"
else
  ensure_source libxml2 libxml2
  run_step "building libxml2 for mingw" libxml2 build_libxml2
fi

if [ -e "$prefix/lib/libtiff.a" ]; then
  echo "build_windows_deps.sh: libtiff already in $prefix"
else
  ensure_source tiff tiff
  run_step "building libtiff for mingw" libtiff build_libtiff
fi
# Header-only Boost (Asio, Beast): the host's headers serve the cross compiler. A link to the
# folder alone, not to /usr/include, whose C library headers are Linux's.
boost=/usr/include/boost
if [ -e "$boost/version.hpp" ]; then
  mkdir -p "$prefix/include"
  ln -sfn "$boost" "$prefix/include/boost"
  echo "build_windows_deps.sh: Boost's headers linked from $boost"
else
  echo "build_windows_deps.sh: no Boost headers in $boost (libboost-dev); none for mingw" >&2
fi
# nlohmann-json is header-only as well: its headers and its CMake package (which finds the
# headers beside itself, relative to its own folder) linked the same way.
json=/usr/include/nlohmann
json_package=/usr/share/cmake/nlohmann_json
if [ -e "$json/json.hpp" ] && [ -e "$json_package/nlohmann_jsonConfig.cmake" ]; then
  mkdir -p "$prefix/include" "$prefix/share/cmake"
  ln -sfn "$json" "$prefix/include/nlohmann"
  ln -sfn "$json_package" "$prefix/share/cmake/nlohmann_json"
  echo "build_windows_deps.sh: nlohmann-json's headers and package linked from $json"
else
  echo "build_windows_deps.sh: no nlohmann-json in $json (nlohmann-json3-dev); none for mingw" >&2
fi
step="finishing"
