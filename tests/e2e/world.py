"""One end-to-end test's world: its namespaces, its cameras, the example program under test and
the folders it works in, all removed when the test ends however it ends; plus the checks that
compare what a program printed with what it must print."""

import os
import re
import subprocess
import time

import harness as h

FRAME_PIXELS = 61094880


class World:
    def __init__(self, paths, tag, cameras=1):
        self.paths = paths
        self.net = h.Network(tag, cameras)
        self.scratch = h.Scratch(tag)
        self._processes = []
        self._wine = {}  # namespace -> its h.WinePrefix, for the Windows programs run there

    def __enter__(self):
        try:
            self.net.__enter__()
        except BaseException:
            self.scratch.remove()
            raise
        return self

    def __exit__(self, *_exc):
        for process in reversed(self._processes):
            process.stop()
        for prefix in self._wine.values():
            prefix.remove()
        self.net.remove()
        self.scratch.remove()

    def _start(self, namespace, program, cwd=None, env=None, line_buffered=True):
        """Starts `program` (a list) in `namespace`; a Windows program (.exe) runs under the
        Wine that --wine names, with a prefix and a server of that namespace's own: Wine's
        server makes the program's sockets, so it must run where the program's network is."""
        if program[0].endswith(".exe"):
            env = self._prefix(namespace).environment(env)
            program = [self.paths.wine, *program]
            # Wine's console answers a terminal with cursor movements and erasures in place of
            # the program's bytes; a pipe gets them as written, and the prompt before the wait
            # for Enter still comes through.
            line_buffered = False
        process = h.Process(namespace, program, cwd=cwd, env=env, line_buffered=line_buffered)
        self._processes.append(process)
        return process

    def _prefix(self, namespace):
        h.check(getattr(self.paths, "wine", None), "a Windows program needs --wine")
        if namespace not in self._wine:
            self._wine[namespace] = h.WinePrefix(self.paths.wine, namespace,
                                                 os.path.join(self.scratch.root,
                                                              f"wine-{namespace}"))
        return self._wine[namespace]

    def camera(self, index=0, faults=(), options=()):
        """Starts camera `index`, lunvex-camsim with the given fault texts (as its --fault takes
        them) and options. Its standard input takes operator commands (a pipe, hence --console).
        Returns once the host's neighbour table lists it, so that discovery sees it."""
        fault_options = [word for fault in faults for word in ("--fault", fault)]
        rate = getattr(self.paths, "rate_gbps", None)
        rate_options = ["--rate-gbps", rate] if rate else []
        argv = [self.paths.camsim, "--camera-ip", self.net.camera_ip[index],
                "--host-ip", self.net.host_ip[index], "--console", *rate_options,
                *fault_options, *options]
        process = self._start(self.net.camera_ns[index], argv, line_buffered=False)
        process.wait_for(r"ready camera=", 30)
        self._wait_for_neighbour(index, 10)
        return process

    def _wait_for_neighbour(self, index, timeout):
        deadline = time.monotonic() + timeout
        address = self.net.camera_ip[index]
        while True:
            table = subprocess.run(["ip", "-n", self.net.host_ns, "neigh", "show"],
                                   capture_output=True, text=True, timeout=10).stdout
            if re.search(rf"^{re.escape(address)} .*lladdr", table, re.M):
                return
            h.check(time.monotonic() < deadline,
                    f"the host never learnt camera {address}: {table!r}")
            time.sleep(0.1)

    def frame_checker(self):
        """The command that checks a saved frame's pixels (--frame-check), and its environment:
        a Windows build's checker runs under Wine in the host namespace, with its prefix."""
        checker = self.paths.frame_check
        h.check(checker, "this case checks saved frames and needs --frame-check")
        if not checker.endswith(".exe"):
            return [checker], None
        prefix = self._prefix(self.net.host_ns)
        return (["ip", "netns", "exec", self.net.host_ns, self.paths.wine, checker],
                prefix.environment())

    def setup_file(self):
        """Where the program under test keeps its setup file: in the data home it is given,
        or under Wine in the host prefix's local application-data folder."""
        if self.net.host_ns in self._wine:
            return self._wine[self.net.host_ns].local_app_data("Lunvex",
                                                                "lunvex_camera_setup.xml")
        return os.path.join(self.scratch.data_home, "Lunvex", "lunvex_camera_setup.xml")

    def program(self, name):
        """Starts an example program in the host namespace, in the test's working folder, with
        the setup file in the test's own data home."""
        env = {key: value for key, value in os.environ.items()
               if key not in ("LUNVEX_FWUPD_VERBOSE", "XDG_DATA_HOME")}
        env["XDG_DATA_HOME"] = self.scratch.data_home
        suffix = ".exe" if getattr(self.paths, "wine", None) else ""
        return self._start(self.net.host_ns, [os.path.join(self.paths.examples, name + suffix)],
                           cwd=self.scratch.work, env=env)


def finish(process, timeout):
    """The standard last step: the program must wait at its prompt, take Enter and end with
    status 1. Returns everything it printed."""
    process.wait_for(r"Press Enter to exit\.\.\.\n", timeout)
    h.check(process.proc.poll() is None, "the program ended without waiting for Enter")
    process.send(b"\n")
    code = process.wait_exit(30)
    h.check(h.returned(code, 1), f"exit code {code} after a complete run, want 1")
    return process.output


def failed(process, timeout):
    """A failure path: the program must end by itself without waiting for Enter. Returns its
    exit code and output."""
    try:
        code = process.proc.wait(timeout)
    except subprocess.TimeoutExpired:
        raise h.CheckFailed(f"still running after {timeout} s:\n{process.output}")
    process.wait_exit(10)
    return code, process.output


def literal(text):
    return re.compile(re.escape(text))


def expect_transcript(output, expected):
    """Compares the printed lines one by one with `expected`: texts (exact lines) and compiled
    patterns (whole-line matches). Returns the match objects of the patterns, in order."""
    lines = output.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    matches = []
    for number, want in enumerate(expected):
        got = lines[number] if number < len(lines) else None
        pattern = want if isinstance(want, re.Pattern) else literal(want)
        match = pattern.fullmatch(got) if got is not None else None
        h.check(match is not None, f"line {number + 1}: want {pattern.pattern!r}, got {got!r}"
                f"\n--- output ---\n{output}")
        if isinstance(want, re.Pattern):
            matches.append(match)
    h.check(len(lines) == len(expected),
            f"{len(lines) - len(expected)} lines more than expected:\n{output}")
    return matches


def single_camera_prologue(banner, camera_ip, host_ip):
    """The lines every single-camera program starts with. `banner` without its line feeds."""
    return [*banner, "Getting cameras on the network...",
            f"Found device - Camera IP: {camera_ip}, Host IP: {host_ip}",
            "Attempting to create a lunvex camera object...", "Camera object created",
            f"Attempting to connect to camera at {camera_ip}...",
            f"Connected to camera at {camera_ip}"]


def standard_ending(announced=False):
    return [*(["Attempting to disconnect from camera..."] if announced else []),
            "Disconnected from camera", "Camera object destroyed",
            "Example completed successfully.", "Press Enter to exit..."]
