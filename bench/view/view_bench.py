#!/usr/bin/python3
"""The live view at the simulator's full frame rate (fast mode, 0 s exposures), with 0, 1 and 3
pages attached: frame arrival to preview ready (median, 99th percentile), the preview's
processor time per frame against one memcpy of a frame in the same run, and the frames the
capture lost. Needs root (network namespaces): run through the shared machine's run-test.
view_bench.py --lunvex PATH --camsim PATH [--seconds 20]"""

import argparse
import json
import os
import re
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "tool"))
import netns_world as h  # noqa: E402
from tool_cases import _tool  # noqa: E402
from netns_world import World  # noqa: E402


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(p / 100 * len(ordered)))] if ordered else float("nan")


def one_run(paths, clients, seconds):
    with World(paths, f"viewb{clients}") as world:
        world.camera()
        view = _tool(world, paths, "view", "10.0.0.2", "--mode", "fast", "-e", "0", "--start",
                     "--port", "8090")
        try:
            view.wait_for(r"live view of", 60)
        except h.CheckFailed:
            raise h.CheckFailed(f"view: {view.errors}")
        out = world.scratch.path("seen.json")
        # The stream settles before the measured stretch.
        warm = h.Process(world.net.host_ns, ["/usr/bin/python3", "-B",
                                             os.path.join(HERE, "page_clients.py"), "--port",
                                             "8090", "--clients", "0", "--seconds", "3",
                                             "--out", out], line_buffered=False)
        world._processes.append(warm)
        h.check(warm.wait_exit(60) == 0, warm.errors)
        run = h.Process(world.net.host_ns, ["/usr/bin/python3", "-B",
                                            os.path.join(HERE, "page_clients.py"), "--port",
                                            "8090", "--clients", str(clients), "--seconds",
                                            str(seconds), "--out", out], line_buffered=False)
        world._processes.append(run)
        h.check(run.wait_exit(seconds + 120) == 0, run.errors)
        with open(out, encoding="utf-8") as f:
            seen = json.load(f)
        view.proc.send_signal(2)
        view.wait_exit(60)
    a, b = seen["after"]["stream"], seen["before"]["stream"]
    completed = a["frames_completed"] - b["frames_completed"]
    previews = [p for pages in seen["previews"] for p in pages]
    result = {
        "pages": clients,
        "frames_completed": completed,
        "frames_broken": a["frames_broken"] - b["frames_broken"],
        "datagrams_dropped": a["datagrams_dropped"] - b["datagrams_dropped"],
        "fps": completed / seconds,
        "previews_made": seen["after"]["previews"] - seen["before"]["previews"],
        "previews_received_per_page": [len(p) for p in seen["previews"]],
        "memcpy_ms": seen["memcpy_ms"],
        # A page that received nothing is a fault of the view or of the page: it is counted, and
        # the figures come from the first page that received previews.
        "pages_without_previews": sum(1 for p in seen["previews"] if not p),
    }
    if previews:
        first = next(p for p in seen["previews"] if p)
        ready = [p["ready_ms"] for p in first]
        cpu = [p["cpu_ms"] for p in first]
        result.update(ready_median_ms=statistics.median(ready),
                      ready_p99_ms=percentile(ready, 99),
                      cpu_median_ms=statistics.median(cpu),
                      cpu_over_memcpy=statistics.median(cpu) / seen["memcpy_ms"])
    return result


def bench(paths):
    results = [one_run(paths, clients, paths.seconds) for clients in (0, 1, 3)]
    for r in results:
        print(json.dumps(r))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lunvex", required=True)
    parser.add_argument("--camsim", required=True)
    parser.add_argument("--seconds", type=float, default=20)
    paths = parser.parse_args()
    return h.run_case("view_bench", bench, paths, 900)


if __name__ == "__main__":
    sys.exit(main())
