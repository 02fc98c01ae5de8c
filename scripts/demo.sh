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
host_ns=lunvex-demo-host
camera_ns=lunvex-demo-camera
# The factory addresses: the camera at 10.0.0.2 expects its host at 10.0.0.3.
camera_ip=10.0.0.2
host_ip=10.0.0.3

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

camsim_pid=
cleanup() {
  if [ -n "$camsim_pid" ]; then
    kill "$camsim_pid" 2>/dev/null || true
    wait "$camsim_pid" 2>/dev/null || true
  fi
  ip netns del "$host_ns" 2>/dev/null || true
  ip netns del "$camera_ns" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Namespaces of these names are only ever the demo's: left over from an interrupted run.
cleanup
ip netns add "$host_ns"
ip netns add "$camera_ns"
ip -n "$host_ns" link set lo up
ip -n "$camera_ns" link set lo up
# Both ends are made inside the namespaces; the machine's own interfaces stay untouched. A
# camera's pixel datagrams are 8208 bytes, so the link runs jumbo frames.
ip -n "$host_ns" link add lvdemo0 type veth peer name lvdemo1 netns "$camera_ns"
ip -n "$host_ns" addr add "$host_ip/24" dev lvdemo0
ip -n "$camera_ns" addr add "$camera_ip/24" dev lvdemo1
ip -n "$host_ns" link set lvdemo0 mtu 9000 up
ip -n "$camera_ns" link set lvdemo1 mtu 9000 up

ip netns exec "$camera_ns" "$build/simulator/lunvex-camsim" --camera-ip "$camera_ip" \
  --host-ip "$host_ip" </dev/null >"$demo/camsim.log" 2>&1 &
camsim_pid=$!

# The camera announces itself when it starts; discovery finds it once the host side has it in
# its neighbour table.
deadline=$((SECONDS + 30))
until grep -q "ready" "$demo/camsim.log" &&
  ip -n "$host_ns" neigh show | grep -q "^$camera_ip .*lladdr"; do
  if [ "$SECONDS" -ge "$deadline" ] || ! kill -0 "$camsim_pid" 2>/dev/null; then
    echo "demo.sh: the simulated camera did not come up:" >&2
    cat "$demo/camsim.log" >&2
    exit 1
  fi
  sleep 0.2
done

ip netns exec "$host_ns" "$build/tools/lunvex/lunvex" capture "$camera_ip" --frames 5 \
  --format fits --out "$demo" --name 'image_{n}'
echo
echo "Saved in $demo:"
ls -l "$demo"/image_*.fits
