#!/usr/bin/env bash
# Demo: captures five frames from a simulated camera and leaves them as demo/image_00001.fits to
# demo/image_00005.fits at the repository's top. Run as root on a fresh machine: it installs
# what is missing, builds, puts lunvex-camsim on a virtual 10 Gbit/s link (a veth pair) in a
# network namespace of its own, runs `lunvex capture` in a second namespace on the other end of
# the link, and removes both namespaces again at the end.
# Usage: scripts/demo.sh [build-dir]   (default: build)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
demo=$top/demo
# The factory address: the camera at 10.0.0.2 (expecting its host at 10.0.0.3).
camera_ip=10.0.0.2

if [ "$(id -u)" -ne 0 ]; then
  echo "demo.sh: run as root (sudo scripts/demo.sh): it creates network namespaces" >&2
  exit 1
fi

"$top/scripts/install_deps.sh"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)" --target lunvex lunvex-camsim

mkdir -p "$demo"
rm -f "$demo"/image_*.fits
# The library records every camera it connects to in the per-user setup file: keep the demo's
# record in the demo's folder unless the user chose a place.
export XDG_DATA_HOME=${XDG_DATA_HOME:-$demo/data}

# The test world (tests/support/netns_world.py) puts lunvex-camsim at the factory address in a
# namespace of its own on a veth pair with jumbo frames, waits until the host side has it in
# its neighbour table (discovery finds it there), runs the capture in the host namespace and
# removes both namespaces again, also when the capture fails or is interrupted. Its namespaces'
# names carry its process id: two demos at once never meet.
rm -f "$demo/camsim.log"
/usr/bin/python3 -B "$top/tests/support/netns_world.py" run --cameras 1 \
  --camsim "$build/simulator/lunvex-camsim" --camsim-log "$demo/camsim.log" -- \
  "$build/tools/lunvex/lunvex" capture "$camera_ip" --frames 5 \
  --format fits --out "$demo" --name 'image_{n}'
echo
echo "Saved in $demo:"
ls -l "$demo"/image_*.fits
