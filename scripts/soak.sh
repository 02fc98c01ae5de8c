#!/usr/bin/env bash
# A night-long capture outside CI: lunvex capture in fast mode against lunvex-camsim for a given
# time, sampling the tool's memory, open files, threads and frame counts, then judging them
# (flat resources after the first minute, every frame accounted). Needs root (network
# namespaces, a tmpfs for the frames) and a built tree.
# Usage: scripts/soak.sh [--duration SECONDS (3600)] [--interval S] [--build DIR] [--results DIR]
#   the real night: scripts/soak.sh --duration 36000
# On the shared machine: /work/wt/run-test NAME 1 taskset -c 12-14 scripts/soak.sh ...
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# A mount namespace of its own, so that the frames' tmpfs is nobody else's and goes with it.
exec unshare --mount --propagation private /usr/bin/python3 -B "$top/scripts/soak.py" "$@"
