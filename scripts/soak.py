#!/usr/bin/python3
"""A long unattended capture: `lunvex capture --mode fast` against lunvex-camsim in network
namespaces of its own, for a given time, with every file removed as soon as the tool reports it
written. Every few seconds it records the tool's resident memory, open files and threads, and the
frames completed, written, broken and skipped that the capture publishes for `lunvex monitor`.
Writes samples.csv, soak.png and verdict.json into the results folder and judges: resources flat
after the settling time, every frame the camera sent accounted for. Run through scripts/soak.sh,
which gives it a mount namespace of its own for the frames' tmpfs."""

import argparse
import csv
import json
import os
import subprocess
import sys
import threading
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, "tests", "support"))

import netns_world as h  # noqa: E402
from netns_world import World  # noqa: E402

RESOURCES = ("rss_kib", "fds", "threads")
# A whole frame's file: FITS headers and pixels padded to 2880-byte records; raw pixels alone.
# A TIFF's size depends on its tags.
FILE_BYTES = {"fits": 122192640, "raw": 9576 * 6380 * 2}
COLUMNS = ("t_s", *RESOURCES, "frame_files_open", "frames_completed", "frames_written",
           "frames_broken", "frames_skipped", "frames_per_second", "datagrams_dropped",
           "files_removed")


# --- the judgement: pure functions of the samples and the summary ------------------------------

def streaming(samples):
    """The samples taken while frames came in, before and after: the connect before and the
    shutdown after the capture's time are no steady state."""
    return [s for before, s, after in zip(samples, samples[1:], samples[2:])
            if before["frames_completed"] < s["frames_completed"] < after["frames_completed"]]


def judge_resources(samples, settle_s, tolerance):
    """Each resource while streaming after `settle_s`, against its value in the first such
    sample: a list of (resource, baseline, lowest, highest, flat)."""
    settled = [s for s in streaming(samples) if s["t_s"] >= settle_s]
    if not settled:
        return []
    verdicts = []
    for name in RESOURCES:
        base = settled[0][name]
        values = [s[name] for s in settled]
        low, high = min(values), max(values)
        flat = base > 0 and (high - base) <= tolerance * base and (base - low) <= tolerance * base
        verdicts.append((name, base, low, high, flat))
    return verdicts


def account(summary, records, removed, leftovers):
    """What does not add up between the tool's summary, its per-frame records, the files this
    script removed and those left in the folder: a list of sentences, empty when all agree."""
    problems = []
    sent, written = summary.get("sent", -1), summary.get("written", -1)
    broken, skipped = summary.get("broken", -1), summary.get("skipped", -1)
    if sent != written + broken + skipped:
        problems.append(f"{sent} sent but {written} written + {broken} broken + "
                        f"{skipped} skipped")
    for status, count in (("written", written), ("broken", broken), ("skipped", skipped)):
        if records.get(status, 0) != count:
            problems.append(f"{records.get(status, 0)} frame records {status}, summary {count}")
    if removed != written:
        problems.append(f"{removed} files removed, {written} written")
    if leftovers:
        problems.append(f"files left in the output folder: {sorted(leftovers)[:10]}")
    if summary.get("error"):
        problems.append(f"the capture ended with an error: {summary['error']}")
    return problems


# --- the run -------------------------------------------------------------------------------------

def process_figures(pid, frames):
    """Resident memory (KiB), open files and threads of a running process. The frame files
    that its writers hold open in the folder `frames` are counted apart: they come and go with
    each frame, and what would leak are the others."""
    figures = {}
    with open(f"/proc/{pid}/status", encoding="ascii") as status:
        for line in status:
            key, _, value = line.partition(":")
            if key == "VmRSS":
                figures["rss_kib"] = int(value.split()[0])
            elif key == "Threads":
                figures["threads"] = int(value)
    fds = 0
    frame_files = 0
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except FileNotFoundError:
            continue  # closed while being listed
        if target.startswith(frames + "/"):
            frame_files += 1
        else:
            fds += 1
    figures["fds"] = fds
    figures["frame_files_open"] = frame_files
    return figures


class Capture:
    """The tool's capture in the host namespace; a thread reads its JSON records, removes each
    frame's files as soon as the record says they are written, and keeps the summary."""

    def __init__(self, world, args, out, runtime):
        env = {k: v for k, v in os.environ.items() if k not in ("XDG_DATA_HOME",)}
        env["XDG_DATA_HOME"] = world.scratch.data_home
        env["XDG_RUNTIME_DIR"] = runtime
        argv = [args.lunvex, "capture", world.net.camera_ip[0], "--mode", "fast",
                "--duration", str(args.duration), "-e", str(args.exposure), "-f", args.format,
                "-o", out, "--json"]
        # `ip netns exec` and the tool are one process: its figures are the tool's.
        self.proc = subprocess.Popen(["ip", "netns", "exec", world.net.host_ns, *argv],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, cwd=world.scratch.work,
                                     env=env, preexec_fn=h._die_with_parent)
        self.lock = threading.Lock()
        self.records = {}
        self.removed = 0
        self.summary = None
        self.errors = []
        self.faults = []  # files that were not there as reported
        self.file_bytes = FILE_BYTES.get(args.format)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self._error_reader = threading.Thread(target=self._read_errors, daemon=True)
        self._error_reader.start()

    def _read(self):
        for line in self.proc.stdout:
            if not line.startswith("{"):
                continue
            try:
                record = json.loads(line)
            except ValueError:
                self._fault(f"not a JSON record: {line[:200]!r}")
                continue
            if record.get("event") == "summary":
                self.summary = record["counts"]
            elif record.get("event") == "frame":
                status = record.get("status")
                if status == "written":
                    self._remove(record["file"])
                with self.lock:
                    self.records[status] = self.records.get(status, 0) + 1

    def _remove(self, path):
        # Raw frames come with a side file of their keywords.
        stem, extension = os.path.splitext(path)
        try:
            size = os.stat(path).st_size
            for name in (path, stem + ".json") if extension == ".raw" else (path,):
                os.remove(name)
        except OSError as error:
            self._fault(f"{path} reported written: {error}")
            return
        if self.file_bytes is not None and size != self.file_bytes:
            self._fault(f"{path} reported written with {size} bytes, not {self.file_bytes}")
        with self.lock:
            self.removed += 1

    def _fault(self, text):
        with self.lock:
            self.faults.append(text)

    def _read_errors(self):
        for line in self.proc.stderr:
            self.errors.append(line.rstrip("\n"))
            del self.errors[:-50]

    def removed_count(self):
        with self.lock:
            return self.removed

    def finish(self, timeout):
        code = self.proc.wait(timeout)
        self._reader.join(30)
        self._error_reader.join(30)
        return code

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(30)


def published(runtime, pid, camera_ip):
    """The capture's latest record for monitor, or an empty one before it is there."""
    path = os.path.join(runtime, "lunvex", f"capture-{pid}-{camera_ip}.json")
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def sample(capture, runtime, camera_ip, began, frames):
    figures = process_figures(capture.proc.pid, frames)
    record = published(runtime, capture.proc.pid, camera_ip)
    row = {"t_s": round(time.monotonic() - began, 1), **figures,
           "files_removed": capture.removed_count()}
    for name in ("frames_completed", "frames_written", "frames_broken", "frames_skipped",
                 "frames_per_second", "datagrams_dropped"):
        row[name] = record.get(name, 0)
    return row


def run(args):
    results = os.path.abspath(args.results)
    os.makedirs(results, exist_ok=True)
    samples = []
    with World(args, "soak") as world:
        runtime = os.path.join(world.scratch.root, "runtime")
        os.makedirs(runtime, mode=0o700)
        out = os.path.join(world.scratch.root, "frames")
        os.makedirs(out)
        # The frames live on a tmpfs of this mount namespace's own: at full rate a disk would
        # take a terabyte an hour, and removal as they are written keeps only a few at a time.
        subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={args.tmpfs_mib}m", "lunvex-soak",
                        out], check=True, timeout=30)
        try:
            world.camera()
            capture = Capture(world, args, out, runtime)
            try:
                began = time.monotonic()
                bound = began + args.duration + 300  # the connect and the final writes
                with open(os.path.join(results, "samples.csv"), "w", newline="") as f:
                    writer = csv.DictWriter(f, COLUMNS)
                    writer.writeheader()
                    while capture.proc.poll() is None and time.monotonic() < bound:
                        try:
                            row = sample(capture, runtime, world.net.camera_ip[0], began, out)
                        except (FileNotFoundError, ProcessLookupError):
                            break  # the tool has just ended
                        samples.append(row)
                        writer.writerow(row)
                        f.flush()
                        if args.progress:
                            print(" ".join(f"{k}={row[k]}" for k in COLUMNS), flush=True)
                        time.sleep(args.interval)
                code = capture.finish(300)
            finally:
                capture.stop()
            leftovers = os.listdir(out)
        finally:
            subprocess.run(["umount", "-l", out], timeout=30)
    return verdict(args, results, samples, capture, code, leftovers)


def verdict(args, results, samples, capture, code, leftovers):
    resources = judge_resources(samples, args.settle, args.tolerance)
    steady = streaming(samples)
    summary = capture.summary or {}
    problems = account(summary, capture.records, capture.removed, leftovers)
    problems += capture.faults[:10]
    if capture.summary is None:
        problems.append("no summary from the capture")
    if code not in (0, 4):  # 4: frames were lost, which the counts then show
        problems.append(f"the capture exited with {code}: {capture.errors[-5:]}")
    for name, base, low, high, flat in resources:
        if not flat:
            problems.append(f"{name} not flat within {args.tolerance:.0%} after {args.settle} s: "
                            f"{base} at first, {low} to {high}")
    if not resources:
        problems.append(f"no sample after {args.settle} s")
    report = {"duration_s": args.duration, "interval_s": args.interval, "exit_code": code,
              "summary": summary, "records": capture.records, "files_removed": capture.removed,
              "resources": [dict(zip(("name", "baseline", "lowest", "highest", "flat"), r))
                            for r in resources],
              "first_settled": next((s for s in steady if s["t_s"] >= args.settle), None),
              "last": steady[-1] if steady else None,
              "most_frame_files_open": max((s["frame_files_open"] for s in samples), default=0),
              "problems": problems}
    with open(os.path.join(results, "verdict.json"), "w", encoding="utf-8") as f:
        json.dump(report, f, indent=2)
    if samples:
        plot(samples, args, os.path.join(results, "soak.png"))
    print_report(report, results)
    return 0 if not problems else 1


def plot(samples, args, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    minutes = [s["t_s"] / 60 for s in samples]
    figure, axes = plt.subplots(2, 2, figsize=(12, 7), sharex=True)
    panels = ((axes[0][0], "resident memory (MiB)", [("rss_kib", 1 / 1024, "RSS")]),
              (axes[0][1], "count", [("fds", 1, "open files"), ("threads", 1, "threads"),
                                     ("frame_files_open", 1, "frame files being written")]),
              (axes[1][0], "frames", [("frames_written", 1, "written"),
                                      ("frames_broken", 1, "broken"),
                                      ("frames_skipped", 1, "skipped")]),
              (axes[1][1], "frames per second", [("frames_per_second", 1, "stream")]))
    for axis, label, series in panels:
        for key, scale, name in series:
            axis.plot(minutes, [s[key] * scale for s in samples], label=name)
        axis.set_ylabel(label)
        axis.axvline(args.settle / 60, color="grey", linestyle=":", linewidth=1)
        axis.grid(True, alpha=0.3)
        axis.legend(loc="best")
    axes[0][0].set_ylim(bottom=0)
    axes[0][1].set_ylim(bottom=0)
    for axis in axes[1]:
        axis.set_xlabel("minutes")
    figure.suptitle(f"lunvex capture --mode fast, {args.duration / 3600:.3g} h against "
                    f"lunvex-camsim; dotted: end of the settling time")
    figure.tight_layout()
    figure.savefig(path, dpi=90)


def print_report(report, results):
    s = report["summary"]
    print(f"soak: {report['duration_s']} s, exit code {report['exit_code']}")
    print(f"frames: {s.get('sent')} sent, {s.get('written')} written, {s.get('broken')} broken, "
          f"{s.get('skipped')} skipped ({s.get('skipped_disk')} for the disk); "
          f"{report['files_removed']} files removed")
    first, last = report["first_settled"] or {}, report["last"] or {}
    print(f"{'resource':<10} {'after settling':>15} {'last streaming':>15} {'lowest':>10} "
          f"{'highest':>10}  flat")
    for r in report["resources"]:
        print(f"{r['name']:<10} {first.get(r['name'], '?'):>15} {last.get(r['name'], '?'):>15} "
              f"{r['lowest']:>10} {r['highest']:>10}  {'yes' if r['flat'] else 'NO'}")
    print(f"frame files open at once: at most {report['most_frame_files_open']}")
    for problem in report["problems"]:
        print(f"problem: {problem}")
    print(f"soak: {'passed' if not report['problems'] else 'FAILED'}; samples, plot and verdict "
          f"in {results}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--duration", type=int, default=3600, help="seconds (3600)")
    parser.add_argument("--interval", type=float, default=10, help="seconds between samples")
    parser.add_argument("--settle", type=float, default=60,
                        help="seconds before resources are judged (60)")
    parser.add_argument("--tolerance", type=float, default=0.02, help="relative (0.02)")
    parser.add_argument("--exposure", type=float, default=0.001)
    parser.add_argument("--format", default="fits", choices=("fits", "tiff", "raw"))
    parser.add_argument("--tmpfs-mib", type=int, default=4096)
    parser.add_argument("--build", default=os.path.join(TOP, "build"))
    parser.add_argument("--results", default=None,
                        help="folder for samples.csv, soak.png, verdict.json "
                             "(BUILD/soak/UTC-time)")
    parser.add_argument("--progress", action="store_true", help="print each sample")
    args = parser.parse_args()
    args.lunvex = os.path.join(args.build, "tools", "lunvex", "lunvex")
    args.camsim = os.path.join(args.build, "simulator", "lunvex-camsim")
    if args.results is None:
        args.results = os.path.join(args.build, "soak", time.strftime("%Y%m%dT%H%M%SZ",
                                                                      time.gmtime()))
    for program in (args.lunvex, args.camsim):
        if not os.access(program, os.X_OK):
            parser.error(f"{program} is not built (cmake --build {args.build})")
    h.check(os.geteuid() == 0, "the soak builds network namespaces and needs root")
    h._terminate_on_sigterm()
    h.sweep_stale_leftovers()
    return run(args)


if __name__ == "__main__":
    sys.exit(main())
