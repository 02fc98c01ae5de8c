#!/usr/bin/env bash
# The viewer and the Alpaca server under load outside CI: each against lunvex-camsim at full
# rate with many clients on loopback (state reads, images, slow readers, silent connections,
# clients that leave mid-image), judged by bench/load/server_load.py. Needs root (network
# namespaces) and a built tree; everything talks only inside a test world of its own.
# Usage: scripts/server_load.sh [--build DIR] [--clients N (200)] [--seconds S (60)]
#                               [--results DIR] [view|alpaca ...]   (default: both)
# On the shared machine: /work/wt/run-test NAME 1 scripts/server_load.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build
clients=200
seconds=60
results=$top/build/server-load
servers=()
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --clients) clients=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --results) results=$2; shift 2 ;;
    view|alpaca) servers+=("$1"); shift ;;
    *) echo "server_load.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ ${#servers[@]} -gt 0 ] || servers=(view alpaca)
mkdir -p "$results"
# 200 clients and the server each hold descriptors; the usual 1024 is close.
ulimit -n 8192
status=0
for server in "${servers[@]}"; do
  /usr/bin/python3 -B "$top/tests/support/netns_world.py" run --cameras 1 \
    --camsim "$build/simulator/lunvex-camsim" --camsim-log "$results/$server-camsim.log" -- \
    /usr/bin/python3 -B "$top/bench/load/server_load.py" --server "$server" \
    --lunvex "$build/tools/lunvex/lunvex" --clients "$clients" --seconds "$seconds" \
    --out "$results/$server.json" || status=1
done
exit $status
