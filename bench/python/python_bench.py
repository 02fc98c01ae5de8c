#!/usr/bin/python3
"""The Python package against the C loop, in turns (C, Python with copies, Python with views),
each turn a process of its own (a fresh ring) against the same lunvex-camsim in fast mode at
10 Gbit/s on loopback. The order rotates from round to round (C P V, P V C, V C P, ...), as in
bench/support/paired_turns.hpp, so a drift of a shared machine lands on every loop alike; each ratio is
taken within a round and summarised as median [range] over the rounds. Prints frames per
second, CPU per frame (the loop's thread and the whole process), frames missed, and the ratios
of the Python loops to the C loop.

Usage: bench/python/python_bench.py BUILD-DIR [--frames N] [--rounds R] [--each-round]
(one camera handle at a time: one 1.95 GB ring)
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

TOP = Path(__file__).resolve().parents[1]

PYTHON_LOOP = """
import json, sys, time
import lunvex
camera_ip, host_ip, frames, copy = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == "copy"
with lunvex.Camera(camera_ip, host_ip) as cam:
    cam.set_exposure(exposure_s=0.001, mode="fast")  # frames as fast as the link carries them
    cam.start_exposure()
    taken = 0
    for frame in cam.frames(frames + 1, copy=copy, skip_broken=True):
        if taken == 0:  # the clock starts at the first frame, as the C loop's does
            wall, thread, process = time.monotonic(), time.thread_time(), time.process_time()
            missed = cam.counters.missed
        taken += 1
    wall = time.monotonic() - wall
    thread, process = time.thread_time() - thread, time.process_time() - process
    result = {"fps": frames / wall, "thread_ms": thread * 1e3 / frames,
              "process_ms": process * 1e3 / frames, "missed": cam.counters.missed - missed,
              "broken": cam.counters.broken, "overwritten": cam.counters.overwritten}
    cam.stop_exposure()
print(json.dumps(result))
"""


def run(argv, env):
    result = subprocess.run(argv, capture_output=True, text=True, timeout=600, env=env)
    if result.returncode != 0:
        raise SystemExit(f"{argv[0]} failed: {result.stderr}")
    return json.loads(result.stdout.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--frames", type=int, default=50)
    parser.add_argument("--rounds", type=int, default=6)
    parser.add_argument("--each-round", action="store_true",
                        help="print every round's ratio after its summary")
    args = parser.parse_args()
    build = Path(args.build).resolve()
    sys.path.insert(0, str(TOP / "python" / "tests"))
    import rig

    block = rig.NetBlock()
    home = tempfile.TemporaryDirectory(prefix="lunvex-bench-")
    env = dict(os.environ, XDG_DATA_HOME=home.name, PYTHONPATH=str(TOP / "python"),
               LUNVEX_LIBRARY=str(build / "LunvexClient/libLunvexClient.so.2"))
    camera = rig.Simulator(str(build / "simulator/lunvex-camsim"), block.camera, block.host)
    loops = {
        "C loop (copy)": [str(build / "bench/bench_frame_loop"), block.camera, block.host,
                          str(args.frames)],
        "Python, copies": ["/usr/bin/python3", "-c", PYTHON_LOOP, block.camera, block.host,
                           str(args.frames), "copy"],
        "Python, views": ["/usr/bin/python3", "-c", PYTHON_LOOP, block.camera, block.host,
                          str(args.frames), "view"],
    }
    results = {name: [] for name in loops}
    names = list(loops)
    try:
        for round_index in range(args.rounds):
            for k in range(len(names)):
                name = names[(round_index + k) % len(names)]
                results[name].append(run(loops[name], env))
    finally:
        camera.stop()
        block.release()
        home.cleanup()

    print(f"{args.frames} frames per turn, {args.rounds} rounds in rotating turns, fast mode from "
          "lunvex-camsim at 10 Gbit/s on loopback")
    print(f"{'loop':<16} {'frames/s':>18} {'thread ms/frame':>18} {'process ms/frame':>18}"
          f" {'missed':>7}")
    median = {}
    for name, runs in results.items():
        cells = []
        for key in ("fps", "thread_ms", "process_ms"):
            values = [r[key] for r in runs]
            median[name, key] = statistics.median(values)
            cells.append(f"{median[name, key]:7.2f} [{min(values):.2f}-{max(values):.2f}]")
        print(f"{name:<16} {cells[0]:>18} {cells[1]:>18} {cells[2]:>18} "
              f"{sum(r['missed'] for r in runs):>7}")
    print("ratios against the C loop, each within a round: median [range] over the rounds")
    base = "C loop (copy)"
    for name in ("Python, copies", "Python, views"):
        cells = []
        for key, label in (("fps", "frames/s"), ("process_ms", "process CPU/frame"),
                           ("thread_ms", "thread CPU/frame")):
            each = [a[key] / b[key] for a, b in zip(results[name], results[base]) if b[key] > 0]
            cells.append(f"{label} {statistics.median(each):.3f} [{min(each):.3f}-{max(each):.3f}]")
            if args.each_round:
                cells[-1] += " (" + " ".join(f"{r:.3f}" for r in each) + ")"
        print(f"  {name:<15} " + "  ".join(cells))
    lost = sum(r["missed"] + r["broken"] for r in results["Python, copies"])
    print(f"target: Python with copies keeps the full rate and loses no frame: "
          f"{'met' if lost == 0 and median['Python, copies', 'fps'] >= 0.98 * median[base, 'fps'] else 'NOT met'}"
          f" ({lost} lost)")


if __name__ == "__main__":
    main()
