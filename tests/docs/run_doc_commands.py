#!/usr/bin/env python3
"""Runs every shell command of README.md and docs/*.md as written, as a reader at the top of
the source tree would type it, and fails on each one that does not end as the page says.

run_doc_commands.py --source DIR --build DIR --scratch DIR [--budget SECONDS] [--list]

Each block runs in a world of its own (tests/support/netns_world.py): a host namespace with
the camera at the factory address 10.0.0.2 (expecting host 10.0.0.3) and a second at 10.0.1.2
on veth links, plus lunvex-camsim at its own default addresses on the host's loopback unless the block
starts a simulator itself. The block's shell runs in the host namespace and in a mount
namespace of its own whose /tmp and /run/netns are empty, so that the sockets and namespaces a
block names are its own; its working folder mirrors the source tree (with `build` the build
under test) and outlives the block, so that what one block leaves (an installed prefix, a
file) is there for the next, as for a reader. HOME is a folder of the test's; lunvex and
lunvex-camsim of the build come first on PATH. Standard input is empty.

Blocks and commands that cannot run here are marked in the page (see doc_blocks.py); the
marks and the reasons are listed with the results. With --list the pages are only read and
their marks checked, without root. Exit 0 when every command ended as the page says, 1 when
one did not, 77 (skipped) without the root that namespaces need.
"""

import argparse
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

import doc_blocks  # noqa: E402
import netns_world as h  # noqa: E402

COMMAND_LIMIT = 300  # seconds any one command may take
# The build's programs that an installed SDK puts on PATH.
PROGRAM_FOLDERS = (("tools", "lunvex"), ("simulator",), ("drivers", "indi"))
DEFAULT_SIGINT = ("import os, signal, sys; signal.signal(signal.SIGINT, signal.SIG_DFL); "
                  "os.execvp(sys.argv[1], sys.argv[1:])")
FRAME_SUFFIXES = (".fits", ".tiff", ".raw")
# The second camera has a serial number of its own, as a reader's second camera has.
SERIALS = ("610042", "610043")
SIMULATOR_WORDS = ("lunvex-camsim ", "lunvex-camsim\n")


def pages(source):
    names = ["README.md"] + sorted(os.path.relpath(p, source)
                                   for p in glob.glob(os.path.join(source, "docs", "*.md")))
    return [(os.path.join(source, name), name) for name in names]


def read_pages(source):
    blocks = []
    for path, name in pages(source):
        blocks.extend(doc_blocks.read_page(path, name))
    return blocks


def plan_text(blocks):
    """What runs and what does not, and why: the first part of the test's report."""
    lines = []
    for block in blocks:
        if block.file_name:
            lines.append(f"{block.where} file {block.file_name}")
        if not block.commands:
            continue
        if block.not_run:
            lines.append(f"{block.where} not run: {block.not_run}")
            continue
        lines.append(f"{block.where} runs:")
        for command in block.commands:
            first = command.text.split("\n")[0]
            note = f"  (not run: {command.not_run})" if command.not_run else ""
            lines.append(f"    {command.line}: {first}{note}")
    return "\n".join(lines)


# --- the reader's world --------------------------------------------------------------------

class Reader:
    """The working folder and home that every block shares, as one reader's would be."""

    def __init__(self, args):
        self.root = tempfile.mkdtemp(prefix=f"lunvex-docs-{os.getpid()}-", dir=args.scratch)
        self.work = os.path.join(self.root, "tree")
        self.home = os.path.join(self.root, "home")
        self.runs = os.path.join(self.root, "runs")
        for folder in (self.work, self.home, self.runs):
            os.makedirs(folder)
        # The source tree as the reader's checkout, without its build folders (which may hold
        # other builds); `build` is the build under test.
        for name in os.listdir(args.source):
            if not name.startswith(("build", ".git")):
                os.symlink(os.path.join(args.source, name), os.path.join(self.work, name))
        os.symlink(os.path.abspath(args.build), os.path.join(self.work, "build"))
        self.env = {key: value for key, value in os.environ.items()
                    if not key.startswith(("LUNVEX_", "XDG_", "PYTHON")) and key != "TMPDIR"}
        self.env.update(HOME=self.home, PATH=os.pathsep.join(
            [os.path.join(args.build, *folder) for folder in PROGRAM_FOLDERS] +
            [os.environ.get("PATH", "/usr/bin:/bin")]))

    def write_file(self, name, text):
        with open(os.path.join(self.work, name), "w", encoding="utf-8") as f:
            f.write(text + "\n")

    def empty_frames(self):
        """Empties each complete frame file the commands wrote (a capture of a hundred frames
        is 12 GB), keeping its name, so that a later command meets it as the reader's would."""
        for top in (self.work, self.home):
            # Not into the links to the source and build trees: only what the commands made.
            for folder, _subfolders, names in os.walk(top):
                for name in names:
                    path = os.path.join(folder, name)
                    if (name.endswith(FRAME_SUFFIXES) and not name.startswith(".") and
                            not os.path.islink(path) and os.path.getsize(path) > 0):
                        os.truncate(path, 0)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def _script(block, run_folder):
    """The block as one shell script: each command as typed, its output kept apart, its start
    and its status told through the events file."""
    parts = ['__lvdocs_tell() { printf "%s\\n" "$*" >> "$LVDOCS_RUN/events"; }',
             # Ctrl-C ends the command and the shell goes on, as at an interactive prompt (a
             # script's shell would end with it); commands get SIGINT's default all the same.
             "trap : INT"]
    # A reader types the next command once a program started in the background has said
    # something (its ready line), not in the same instant; the wait is bounded (30 s).
    parts.append('__lvdocs_settle() { for _ in $(seq 300); do '
                 '[ -s "$LVDOCS_RUN/$1.out" ] || [ -s "$LVDOCS_RUN/$1.err" ] && return; '
                 'sleep 0.1; done; }')
    for index, command in enumerate(block.commands):
        if command.not_run:
            continue
        parts.append(f"__lvdocs_tell start {index}")
        parts.append(f"{{ {command.text}\n}} >\"$LVDOCS_RUN/{index}.out\" "
                     f"2>\"$LVDOCS_RUN/{index}.err\" </dev/null")
        parts.append(f"__lvdocs_tell end {index} $?")
        if _in_background(command.text):
            parts.append(f"__lvdocs_settle {index}")
    path = os.path.join(run_folder, "block.sh")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(parts) + "\n")
    return path


def _in_background(text):
    """Whether the command line ends in `&` (its comment aside)."""
    return re.sub(r"\s#.*$", "", text.strip()).rstrip().endswith("&") and \
        not text.rstrip().endswith("&&")


def _starts_simulator(block):
    return any(word in command.text + "\n" for command in block.commands
               for word in SIMULATOR_WORDS if not command.not_run)


class BlockRun:
    """One block's shell in the world's host namespace, until every command has ended."""

    def __init__(self, reader, net, block, index):
        self.block = block
        self.folder = os.path.join(reader.runs, str(index))
        os.makedirs(self.folder)
        script = _script(block, self.folder)
        # Private /tmp and /run/netns: a block's sockets and namespaces meet nobody else's.
        inner = ("mount -t tmpfs lvdocs-tmp /tmp && mount -t tmpfs lvdocs-netns /run/netns && "
                 f'cd "$LVDOCS_TREE" && exec bash "{script}"')
        env = dict(reader.env, LVDOCS_RUN=self.folder, LVDOCS_TREE=reader.work)
        # Ctrl-C must reach the commands as a terminal's would, also where this test was
        # started with SIGINT ignored (in the background of a shell): reset before the shell.
        self.process = h.Process(net.host_ns, [sys.executable, "-c", DEFAULT_SIGINT, "unshare",
                                               "--mount", "--propagation", "private",
                                               "sh", "-c", inner],
                                 env=env, cwd=reader.work, line_buffered=False)

    def events(self):
        try:
            with open(os.path.join(self.folder, "events"), encoding="utf-8") as f:
                return [line.split() for line in f.read().splitlines()]
        except FileNotFoundError:
            return []

    def output(self, index, stream):
        try:
            with open(os.path.join(self.folder, f"{index}.{stream}"), encoding="utf-8",
                      errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def wait(self, index, command):
        """The command's status once it ended; None when it outran its limit."""
        started = None
        interrupted = False
        deadline = time.monotonic() + COMMAND_LIMIT
        while time.monotonic() < deadline:
            for event in self.events():
                if event[:2] == ["start", str(index)] and started is None:
                    started = time.monotonic()
                if event[:2] == ["end", str(index)]:
                    return int(event[2])
            if (started is not None and command.interrupt_after is not None and not interrupted
                    and time.monotonic() - started >= command.interrupt_after):
                # Ctrl-C as a terminal sends it: to the foreground group. The shell goes on
                # once the command ends; its own background jobs ignore it.
                os.killpg(self.process.proc.pid, signal.SIGINT)
                interrupted = True
            if self.process.proc.poll() is not None:
                # The shell has ended: the command's end is among the events now, or never.
                ends = [e for e in self.events() if e[:2] == ["end", str(index)]]
                return int(ends[0][2]) if ends else None
            time.sleep(0.2)
        return None

    def stop(self):
        self.process.stop()


def _is_json(text):
    """One JSON document, or one JSON record per line (the tool's --json forms)."""
    try:
        json.loads(text)
        return True
    except ValueError:
        pass
    lines = [line for line in text.splitlines() if line.strip()]
    try:
        return bool(lines) and all(isinstance(json.loads(line), dict) for line in lines)
    except ValueError:
        return False


def _in_order(expected, output):
    """Whether the expected lines appear in the output in their order."""
    got = [line.rstrip() for line in output.splitlines()]
    at = 0
    for line in expected:
        while at < len(got) and got[at] != line:
            at += 1
        if at == len(got):
            return False
        at += 1
    return True


def _verdict(run, index, command, status):
    """What is wrong with the command's end, or None."""
    out, err = run.output(index, "out"), run.output(index, "err")
    shown = f"\n--- standard output ---\n{out[-3000:]}\n--- standard error ---\n{err[-3000:]}"
    if status is None:
        shell = f"\n--- the shell ---\n{run.process.errors[-2000:]}"
        return f"did not end within {COMMAND_LIMIT} s, or its shell ended first{shown}{shell}"
    if status != command.status:
        return f"ended with status {status}, not {command.status}{shown}"
    if status == 0 and " --json" in command.text and not _is_json(out):
        return f"printed no JSON for --json{shown}"
    if command.expected_output and not _in_order(command.expected_output, out + err):
        return f"did not print {command.expected_output}{shown}"
    return None


def run_block(reader, block, index):
    """Runs the block in a fresh world; the failures in words (empty when all ended well)."""
    failures = []
    done = threading.Event()
    emptier = threading.Thread(target=_keep_emptying, args=(reader, done), daemon=True)
    with h.Network(f"d{index}", cameras=2) as net:
        cameras = []
        run = None
        try:
            cameras = _start_cameras(net, with_loopback=not _starts_simulator(block),
                                     camsim=reader.camsim)
            run = BlockRun(reader, net, block, index)
            emptier.start()
            for number, command in enumerate(block.commands):
                if command.not_run:
                    continue
                began = time.monotonic()
                status = run.wait(number, command)
                problem = _verdict(run, number, command, status)
                first = command.text.split("\n")[0]
                print(f"  {block.page}:{command.line} {first}: status {status} in "
                      f"{time.monotonic() - began:.1f} s" + (" FAILED" if problem else ""),
                      flush=True)
                if problem:
                    failures.append(f"{block.page}:{command.line}: `{first}` {problem}")
                if status is None:
                    break
        finally:
            done.set()
            if emptier.is_alive():
                emptier.join(30)
            if run is not None:
                run.stop()
            for camera in cameras:
                camera.stop()
    return failures


def _keep_emptying(reader, done):
    while not done.wait(0.5):
        try:
            reader.empty_frames()
        except OSError:
            pass  # a file renamed or removed meanwhile: the next round sees what is there


def _let_cameras_move(net):
    """Each camera namespace takes any address of its subnet but the host's, as a camera on
    a link of its own does: `set-ip` and a reboot move the simulator there."""
    for ns, camera_ip, host_ip in zip(net.camera_ns, net.camera_ip, net.host_ip):
        subnet = camera_ip.rsplit(".", 1)[0] + ".0/24"
        for route in (["local", subnet, "dev", "lo"], [f"{host_ip}/32", "dev",
                                                       f"lvc{net.camera_ns.index(ns)}"]):
            subprocess.run(["ip", "-n", ns, "route", "add", *route, "table", "local"],
                           check=True, capture_output=True, timeout=30)


def _start_cameras(net, with_loopback, camsim):
    _let_cameras_move(net)
    started = []
    try:
        for i in range(len(net.camera_ns)):
            camera = h.Process(net.camera_ns[i], [camsim, "--camera-ip", net.camera_ip[i],
                                                  "--host-ip", net.host_ip[i], "--serial",
                                                  SERIALS[i], "--console"],
                               line_buffered=False)
            started.append(camera)
            camera.wait_for(r"ready camera=", 30)
        if with_loopback:
            camera = h.Process(net.host_ns, [camsim, "--console"], line_buffered=False)
            started.append(camera)
            camera.wait_for(r"ready camera=", 30)
        # A reader's camera has been on the link for a while: the host knows it as a neighbour.
        for address in net.camera_ip:
            h.wait_for_neighbour(net.host_ns, address, 10)
    except BaseException:
        for camera in started:
            camera.stop()
        raise
    return started


def _sweep_stale_readers(scratch):
    """Removes the folders of earlier runs that were killed before their clean-up."""
    for name in os.listdir(scratch):
        match = re.match(r"lunvex-docs-(\d+)-", name)
        if match and not h._pid_alive(int(match.group(1))):
            shutil.rmtree(os.path.join(scratch, name), ignore_errors=True)


def run_pages(args, blocks):
    _sweep_stale_readers(args.scratch)
    reader = Reader(args)
    reader.camsim = os.path.join(args.build, "simulator", "lunvex-camsim")
    failures = []
    try:
        for index, block in enumerate(blocks):
            if block.file_name:
                reader.write_file(block.file_name, block.text)
            if block.not_run or block.file_name or not block.commands:
                continue
            if args.block and block.where not in args.block:
                continue
            print(f"{block.where}:", flush=True)
            failures.extend(run_block(reader, block, index))
    finally:
        reader.remove()
    h.check(not failures, "\n\n".join(failures))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--scratch")
    parser.add_argument("--budget", type=int, default=1200)
    parser.add_argument("--list", action="store_true")
    # PAGE:LINE of a block's opening fence (as the list shows it): run only those blocks.
    parser.add_argument("--block", action="append", default=[])
    args = parser.parse_args()
    try:
        blocks = read_pages(args.source)
    except doc_blocks.PageError as problem:
        print(f"FAILED: {problem}")
        return 1
    print(plan_text(blocks), flush=True)
    if args.list:
        return 0
    os.makedirs(args.scratch, exist_ok=True)
    return h.run_case("docs commands", lambda _paths: run_pages(args, blocks), args,
                      args.budget)


if __name__ == "__main__":
    sys.exit(main())
