#!/usr/bin/python3
"""The viewer or the Alpaca server under many clients at once, against the simulator at full
rate: clients that read the state, fetch images, read an image slowly, open a connection and
send nothing, or leave in the middle of an image. Records answered, refused and failed requests
of each kind, their latency, the server's memory, open files and threads each second, and the
capture of the same camera; prints a verdict (exit 0 when it holds).

Runs in the host side of a test world (scripts/server_load.sh builds it), talking only to
loopback there:
server_load.py --server view|alpaca --lunvex PATH [--clients 200] [--seconds 60] [--out FILE]"""

import argparse
import json
import os
import resource
import signal
import subprocess
import sys
import tempfile
import threading
import time

import load_clients as lc

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "support"))
from netns_world import _end_with_parent  # noqa: E402

CAMERA = "10.0.0.2"
FRAME_WIDTH, FRAME_HEIGHT = 9576, 6380
FRAME_MB = FRAME_WIDTH * FRAME_HEIGHT * 2 / 2**20
# The server's limits that the verdict holds it to (tools/common/http and the commands).
IDLE_TIMEOUT_S = lc.IDLE_TIMEOUT_S
MAX_CONNECTIONS = 64
RING_MB = 16 * FRAME_MB
# What a server may hold besides the camera's ring, at most: the view a tile body (1024 x 1024
# pixels) for each connection and a frame's copy for a save (the preview reads the ring; a
# recording's buffers, not asked for here, come on top); Alpaca the last exposure's image,
# and for each connection the image it is sending (an older exposure's, when a newer one came
# meanwhile) with the two pieces of columns (512 columns each) in hand.
MEMORY_BOUND_MB = {
    "view": round(RING_MB + MAX_CONNECTIONS * 2 + FRAME_MB + 100),
    "alpaca": round(RING_MB + FRAME_MB +
                    MAX_CONNECTIONS * (FRAME_MB + 2 * 512 * FRAME_HEIGHT * 2 / 2**20) + 100),
}
# Once the clients are gone the server is back to what it held before them, but for the
# newest image Alpaca keeps and the pieces its 8 handler threads' heaps keep for reuse.
SETTLED_MB = {"view": 100, "alpaca": FRAME_MB + 8 * 2 * 512 * FRAME_HEIGHT * 2 / 2**20 + 100}


def start_server(args, scratch):
    env = dict(os.environ, XDG_DATA_HOME=scratch, XDG_RUNTIME_DIR=scratch)
    if args.server == "view":
        argv = [args.lunvex, "view", CAMERA, "--mode", "fast", "-e", "0", "--start",
                "--port", str(args.port)]
        ready = "live view of"
    else:
        argv = [args.lunvex, "alpaca", CAMERA, "--port", str(args.port)]
        ready = "Alpaca server on"
    log = open(os.path.join(scratch, "server.log"), "w+", encoding="utf-8")
    # Ends with this driver, however it ends, as every process of the test world does.
    server = subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT, env=env, cwd=scratch,
                              preexec_fn=_end_with_parent)
    ends = time.monotonic() + 90
    while time.monotonic() < ends and server.poll() is None:
        log.seek(0)
        if ready in log.read():
            return server, log
        time.sleep(0.2)
    log.seek(0)
    server.kill()
    server.wait(30)
    raise SystemExit(f"{args.server} did not start:\n{log.read()[-3000:]}")


def stop_server(server, log):
    """Ctrl-C as a user would; the exit status and the last of its output."""
    if server.poll() is not None:
        log.seek(0)
        return server.returncode, log.read()[-2000:]
    server.send_signal(signal.SIGINT)
    try:
        code = server.wait(60)
    except subprocess.TimeoutExpired:
        server.kill()
        code = server.wait(30)
    log.seek(0)
    return code, log.read()[-2000:]


def sample_process(pid, samples, stop):
    began = time.monotonic()
    while not stop.wait(1.0):
        try:
            with open(f"/proc/{pid}/status", encoding="ascii") as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
            files = len(os.listdir(f"/proc/{pid}/fd"))
        except OSError:
            return
        samples.append({"t": round(time.monotonic() - began, 1),
                        "rss_mb": int(fields["VmRSS"].split()[0]) // 1024,
                        "threads": int(fields["Threads"]), "files": files})


def run_load(args, world, deadline):
    """Starts every client, waits for the deadline, joins them (each bounded)."""
    stats = lc.Stats()
    kinds = lc.view_kinds(args, world) if args.server == "view" else lc.alpaca_kinds(args, world)
    # Started in turn by kind, so that the first connections the server takes are of every kind.
    threads = []
    shares = lc.share(kinds, args.clients)
    for i in range(max(count for _, count, _ in shares)):
        for kind, count, work in shares:
            if i < count:
                threads.append(threading.Thread(target=lc.client_loop,
                                                args=(kind, work, i, stats, deadline),
                                                daemon=True))
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(max(1.0, deadline - time.monotonic() + lc.REQUEST_TIMEOUT_S + 30))
    return stats, sum(t.is_alive() for t in threads)


def summary(samples):
    if not samples:
        return {}
    return {key: {"first": samples[0][key], "max": max(s[key] for s in samples),
                  "last": samples[-1][key]} for key in ("rss_mb", "threads", "files")}


def verdict(args, report):
    problems = []
    for kind, figures in report["requests"].items():
        if figures["failed"]:
            problems.append(f"{figures['failed']} {kind} requests failed: "
                            f"{figures['failures'][:3]}")
    if report["stuck_clients"]:
        problems.append(f"{report['stuck_clients']} clients never returned")
    if report["server_exit"] != 130:
        problems.append(f"the server ended with {report['server_exit']}, not 130 (Ctrl-C): "
                        f"{report['server_tail'][-500:]}")
    if report["exited_early"]:
        problems.append("the server ended before the load did")
    rss = report["process"].get("rss_mb", {}).get("max", 0)
    if rss > MEMORY_BOUND_MB[args.server]:
        problems.append(f"RSS reached {rss} MB, above {MEMORY_BOUND_MB[args.server]} MB")
    if rss and report["process"]["rss_mb"]["last"] > \
            report["process"]["rss_mb"]["first"] + SETTLED_MB[args.server]:
        problems.append(f"RSS stayed at {report['process']['rss_mb']['last']} MB after the load, "
                        f"from {report['process']['rss_mb']['first']} MB before it")
    idle = report["requests"].get("idle", {})
    if idle.get("latency_ms", {}).get("max", 0) > (IDLE_TIMEOUT_S + 10) * 1000:
        problems.append("an idle connection was held past the idle time")
    problems += report["capture"].get("problems", [])
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", choices=("view", "alpaca"), required=True)
    parser.add_argument("--lunvex", required=True)
    parser.add_argument("--clients", type=int, default=200)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--port", type=int, default=8090)
    parser.add_argument("--out", help="the report as JSON")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="lunvex-load-") as scratch:
        server, log = start_server(args, scratch)
        world = lc.World(args.port)
        samples, stop = [], threading.Event()
        sampler = threading.Thread(target=sample_process, args=(server.pid, samples, stop))
        sampler.start()
        try:
            capture = lc.Capture(args.server, args.port, world)
            deadline = capture.begin(args.seconds)
            stats, stuck = run_load(args, world, deadline)
            exited_early = server.poll() is not None
            capture_report = capture.end(exited_early)
        finally:
            stop.set()
            sampler.join(10)
            world.stop()
            code, tail = stop_server(server, log)
    report = {"server": args.server, "clients": args.clients, "seconds": args.seconds,
              "requests": stats.report(), "stuck_clients": stuck, "process": summary(samples),
              "samples": samples, "capture": capture_report, "server_exit": code,
              "server_tail": tail, "exited_early": exited_early,
              "memory_bound_mb": MEMORY_BOUND_MB[args.server],
              "driver_rss_mb": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024}
    problems = verdict(args, report)
    report["verdict"] = problems or "held"
    lc.print_report(report)
    if args.out:
        with open(args.out, "w", encoding="utf-8") as f:
            json.dump(report, f, indent=1)
    print(("VERDICT: held" if not problems else "VERDICT: FAILED\n  " + "\n  ".join(problems)),
          flush=True)
    return 0 if not problems else 1


if __name__ == "__main__":
    sys.exit(main())
