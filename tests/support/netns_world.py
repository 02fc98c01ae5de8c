"""The test world of every test, benchmark and demo that needs a network: namespaces of its own,
a host side and one camera side per camera, joined by veth links (which report 10 Gbit/s, so
discovery probes them, and run jumbo frames), lunvex-camsim started on a camera's address and
stopped, and the programs under test run in the host side. Everything created here is removed
again, also when a check fails or the run is interrupted or killed (the next run sweeps what a
killed one left). Namespace names carry the process id, so that parallel runs never meet.

Used as a module (World, Network, Process, run_case) by the Python tests, and as a program by
the shell scripts: netns_world.py run [--cameras N] [--camsim PATH] [--camsim-log FILE]
[--wine WINE64 --wine-prefix DIR] -- COMMAND... builds the world, starts a simulator per camera,
runs COMMAND in the host namespace and removes everything again; exits with COMMAND's status.
"""

import argparse
import ctypes
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import tty

PREFIX = "lvxw"
SCRATCH_PREFIX = "lunvex-world"
PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


class CheckFailed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CheckFailed(message)


def _die_with_parent():
    # If the test itself is killed (a ctest time-out sends SIGKILL), its children must not
    # outlive it: a camera left running would hold its namespace forever.
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    os.setsid()


def _end_with_parent():
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def _ip(*args, check_result=True):
    return subprocess.run(["ip", *args], check=check_result, capture_output=True, text=True,
                          timeout=30)


def _terminate_on_sigterm():
    def handler(signum, _frame):
        raise SystemExit(f"interrupted by signal {signum}")
    signal.signal(signal.SIGTERM, handler)
    signal.signal(signal.SIGHUP, handler)


def sweep_stale_leftovers():
    """Removes the namespaces and folders that an earlier run of this harness left behind when
    it was killed before its own clean-up could run; only those whose test process is gone."""
    listing = _ip("netns", "list", check_result=False).stdout
    for line in listing.splitlines():
        name = line.split()[0] if line.split() else ""
        match = re.match(rf"{PREFIX}-(\d+)-", name)
        if match and not _pid_alive(int(match.group(1))):
            _remove_namespace(name)
    scratch = tempfile.gettempdir()
    for name in os.listdir(scratch):
        match = re.match(rf"{SCRATCH_PREFIX}-(\d+)-", name)
        if match and not _pid_alive(int(match.group(1))):
            shutil.rmtree(os.path.join(scratch, name), ignore_errors=True)


def _pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def _remove_namespace(name):
    pids = _ip("netns", "pids", name, check_result=False).stdout.split()
    for pid in pids:
        try:
            os.kill(int(pid), signal.SIGKILL)
        except (ProcessLookupError, ValueError):
            pass
    _ip("netns", "del", name, check_result=False)


class Network:
    """A host namespace and one camera namespace per camera (none: the host's loopback alone).
    Camera i sits at 10.0.i.2 and expects the host at 10.0.i.3; camera 0 thus has the factory
    addressing."""

    def __init__(self, tag, cameras=1):
        base = f"{PREFIX}-{os.getpid()}-{tag}"
        self.host_ns = f"{base}-h"
        self.camera_ns = [f"{base}-c{i}" for i in range(cameras)]
        self.camera_ip = [f"10.0.{i}.2" for i in range(cameras)]
        self.host_ip = [f"10.0.{i}.3" for i in range(cameras)]
        self._created = []

    def __enter__(self):
        try:
            self._build()
        except BaseException:
            self.remove()
            raise
        return self

    def __exit__(self, *_exc):
        self.remove()

    def _add_namespace(self, name):
        _ip("netns", "add", name)
        self._created.append(name)
        _ip("-n", name, "link", "set", "lo", "up")

    def _build(self):
        self._add_namespace(self.host_ns)
        for i, ns in enumerate(self.camera_ns):
            self._add_namespace(ns)
            host_if, camera_if = f"lvh{i}", f"lvc{i}"
            # Made inside the host namespace and its peer moved straight into the camera's:
            # the machine's own namespace never sees either end.
            _ip("-n", self.host_ns, "link", "add", host_if, "type", "veth", "peer", "name",
                camera_if, "netns", ns)
            _ip("-n", self.host_ns, "addr", "add", f"{self.host_ip[i]}/24", "dev", host_if)
            _ip("-n", ns, "addr", "add", f"{self.camera_ip[i]}/24", "dev", camera_if)
            # A camera's pixel datagrams are 8208 bytes: its link runs jumbo frames.
            _ip("-n", self.host_ns, "link", "set", host_if, "mtu", "9000", "up")
            _ip("-n", ns, "link", "set", camera_if, "mtu", "9000", "up")

    def remove(self):
        for name in reversed(self._created):
            _remove_namespace(name)
        self._created.clear()


class Process:
    """A child process inside a namespace whose standard output is collected as it comes."""

    def __init__(self, namespace, argv, cwd=None, env=None, line_buffered=True):
        command = ["ip", "netns", "exec", namespace]
        self.argv = argv
        self._output = bytearray()
        self._errors = bytearray()
        self._changed = threading.Condition()
        # The programs write through stdio, which a pipe would make block-buffered: the test
        # could then not see a prompt before the program waits on it. A terminal makes stdio
        # line-buffered in any program, 32-bit ones included (where a 64-bit stdbuf cannot
        # reach); raw mode keeps its bytes as the program wrote them.
        stdout = subprocess.PIPE
        terminal = None
        if line_buffered:
            terminal, stdout = os.openpty()
            tty.setraw(stdout)
        try:
            self.proc = subprocess.Popen(command + argv, cwd=cwd, env=env,
                                         stdin=subprocess.PIPE, stdout=stdout,
                                         stderr=subprocess.PIPE, preexec_fn=_die_with_parent)
        finally:
            if terminal is not None:
                os.close(stdout)
        self._stdout = (os.fdopen(terminal, "rb", buffering=0) if terminal is not None
                        else self.proc.stdout)
        self._readers = [threading.Thread(target=self._pump, args=(s, b), daemon=True)
                         for s, b in ((self._stdout, self._output),
                                      (self.proc.stderr, self._errors))]
        for reader in self._readers:
            reader.start()

    def _pump(self, stream, buffer):
        while True:
            try:
                chunk = stream.read1(65536) if hasattr(stream, "read1") else stream.read(65536)
            except OSError:
                # A terminal whose last writer has gone answers EIO: the end of the output.
                chunk = b""
            with self._changed:
                if chunk:
                    buffer.extend(chunk)
                self._changed.notify_all()
            if not chunk:
                return

    @staticmethod
    def _text(data):
        # A Windows program's text-mode output ends its lines in CR LF.
        return data.decode("utf-8", "replace").replace("\r\n", "\n")

    @property
    def output(self):
        with self._changed:
            return self._text(self._output)

    @property
    def errors(self):
        with self._changed:
            return self._errors.decode("utf-8", "replace")

    def wait_for(self, pattern, timeout, count=1):
        """Waits until `pattern` (a regular expression) has matched `count` times; fails when
        the time is up or the process ended first."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                text = self._text(self._output)
                if len(re.findall(pattern, text)) >= count:
                    return text
                remaining = deadline - time.monotonic()
                if remaining <= 0 or (self.proc.poll() is not None and
                                      not any(r.is_alive() for r in self._readers)):
                    raise CheckFailed(f"{os.path.basename(self.argv[0])}: no {pattern!r} "
                                      f"(x{count}) within {timeout} s; output so far:\n"
                                      f"{_tail(text)}")
                self._changed.wait(min(remaining, 1.0))

    def send(self, data=b"\n"):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def wait_exit(self, timeout):
        try:
            code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise CheckFailed(f"{os.path.basename(self.argv[0])} still running after "
                              f"{timeout} s; output:\n{_tail(self.output)}")
        for reader in self._readers:
            reader.join(5)
        return code

    def stop(self):
        if self.proc.poll() is None:
            # The process group holds what `ip netns exec` started, however it was wrapped.
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            pass
        for stream in (self.proc.stdin, self._stdout, self.proc.stderr):
            try:
                stream.close()
            except OSError:
                pass


class WinePrefix:
    """A Wine prefix in `folder` with its server running in `namespace` until remove()."""

    def __init__(self, wine, namespace, folder):
        self._server = os.path.join(os.path.dirname(wine), "wineserver")
        self._namespace = namespace
        self._env = {**os.environ, "WINEPREFIX": os.path.abspath(folder), "WINEDEBUG": "-all"}
        os.makedirs(folder, exist_ok=True)
        # Started here, in the namespace, before any program: a program would start one
        # wherever it runs, and one already running elsewhere would hold its sockets there.
        self._run(self._server, "-p")
        # Wine's helper processes start with the prefix's first program and hold its output
        # open as long as the server lives: started by this, their output goes nowhere.
        self._run(wine, "wineboot", "--init")

    def _run(self, *argv):
        subprocess.run(["ip", "netns", "exec", self._namespace, *argv], env=self._env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120, check=True)

    def environment(self, env=None):
        return {**(env if env is not None else os.environ), "WINEPREFIX": self._env["WINEPREFIX"],
                "WINEDEBUG": "-all"}

    def local_app_data(self, *parts):
        """A path in the prefix's local application-data folder (Windows's LocalAppData), that
        of the one user a prefix holds."""
        users = os.path.join(self._env["WINEPREFIX"], "drive_c", "users")
        names = [name for name in os.listdir(users) if name != "Public"]
        check(len(names) == 1, f"users in the Wine prefix: {names}")
        return os.path.join(users, names[0], "AppData", "Local", *parts)

    def remove(self):
        subprocess.run([self._server, "-k"], env=self._env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


def _tail(text, lines=40):
    return "\n".join(text.splitlines()[-lines:])


def returned(code, status):
    """Whether a process's exit code is what its main returned as `status`: the platform
    hands on only the low byte (-5 arrives as 251, -138 as 118)."""
    return code == status & 0xFF


class Scratch:
    """Temporary folders for a run: the program's working folder and its data home."""

    def __init__(self, tag):
        self.root = tempfile.mkdtemp(prefix=f"{SCRATCH_PREFIX}-{os.getpid()}-{tag}-")
        self.work = os.path.join(self.root, "work")
        self.data_home = os.path.join(self.root, "data")
        os.makedirs(self.work)
        os.makedirs(self.data_home)

    def path(self, name):
        return os.path.join(self.work, name)

    def block_file(self, name):
        """Makes `name` a folder, so that writing a file of that name fails (also as root)."""
        os.makedirs(self.path(name), exist_ok=True)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class World:
    """One run's world: its namespaces, its cameras, the programs it started and the folders it
    works in, all removed when the run ends however it ends. `paths` names the programs:
    .camsim (the simulator), and where used .examples, .frame_check, .wine, .rate_gbps."""

    def __init__(self, paths, tag, cameras=1):
        self.paths = paths
        self.net = Network(tag, cameras)
        self.scratch = Scratch(tag)
        self._processes = []
        self._wine = {}  # namespace -> its WinePrefix, for the Windows programs run there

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

    def start(self, namespace, program, cwd=None, env=None, line_buffered=True):
        """Starts `program` (a list) in `namespace`, ended with the world; a Windows program
        (.exe) runs under the Wine that .wine names, with a prefix and a server of that
        namespace's own: Wine's server makes the program's sockets, so it must run where the
        program's network is."""
        if program[0].endswith(".exe"):
            env = self.wine_prefix(namespace).environment(env)
            program = [self.paths.wine, *program]
            # Wine's console answers a terminal with cursor movements and erasures in place of
            # the program's bytes; a pipe gets them as written, and the prompt before the wait
            # for Enter still comes through.
            line_buffered = False
        process = Process(namespace, program, cwd=cwd, env=env, line_buffered=line_buffered)
        self._processes.append(process)
        return process

    def wine_prefix(self, namespace, folder=None):
        """The Wine prefix of `namespace`, made (in `folder`, or in the scratch) at first use."""
        check(getattr(self.paths, "wine", None), "a Windows program needs --wine")
        if namespace not in self._wine:
            folder = folder or os.path.join(self.scratch.root, f"wine-{namespace}")
            self._wine[namespace] = WinePrefix(self.paths.wine, namespace, folder)
        return self._wine[namespace]

    def camera(self, index=0, faults=(), options=(), output=None):
        """Starts camera `index`, lunvex-camsim with the given fault texts (as its --fault takes
        them) and options. Its standard input takes operator commands (a pipe, hence --console).
        Returns once the host's neighbour table lists it, so that discovery sees it."""
        fault_options = [word for fault in faults for word in ("--fault", fault)]
        rate = getattr(self.paths, "rate_gbps", None)
        rate_options = ["--rate-gbps", rate] if rate else []
        argv = [self.paths.camsim, "--camera-ip", self.net.camera_ip[index],
                "--host-ip", self.net.host_ip[index], "--console", *rate_options,
                *fault_options, *options]
        process = self.start(self.net.camera_ns[index], argv, line_buffered=False)
        process.wait_for(r"ready camera=", 30)
        wait_for_neighbour(self.net.host_ns, self.net.camera_ip[index], 10)
        return process

    def frame_checker(self):
        """The command that checks a saved frame's pixels (--frame-check), and its environment:
        a Windows build's checker runs under Wine in the host namespace, with its prefix."""
        checker = self.paths.frame_check
        check(checker, "this case checks saved frames and needs --frame-check")
        if not checker.endswith(".exe"):
            return [checker], None
        prefix = self.wine_prefix(self.net.host_ns)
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
        return self.start(self.net.host_ns, [os.path.join(self.paths.examples, name + suffix)],
                          cwd=self.scratch.work, env=env)


def wait_for_neighbour(host_ns, address, timeout):
    """Waits until the neighbour table of `host_ns` lists `address` with its link address,
    which a camera's announcement puts there: discovery finds only what that table holds."""
    deadline = time.monotonic() + timeout
    while True:
        table = subprocess.run(["ip", "-n", host_ns, "neigh", "show"], capture_output=True,
                               text=True, timeout=10).stdout
        if re.search(rf"^{re.escape(address)} .*lladdr", table, re.M):
            return
        check(time.monotonic() < deadline, f"the host never learnt camera {address}: {table!r}")
        time.sleep(0.1)


def simulator_status(camera):
    """The simulator's own account of itself (its "status" command), from a started camera."""
    before = camera.output.count("reboots=")
    camera.send(b"status\n")
    output = camera.wait_for(r"reboots=\d+", 10, count=before + 1)
    return [line for line in output.splitlines() if "reboots=" in line][-1]


SKIPPED = 77


def _can_make_namespaces():
    if os.geteuid() != 0 or shutil.which("ip") is None:
        return False
    return subprocess.run(["ip", "netns", "list"], capture_output=True).returncode == 0


def _on_budget_spent(_signum, _frame):
    raise CheckFailed("the case ran out of its time budget")


def run_case(name, case, paths, budget, needs_namespaces=True):
    """Runs one case as a test program: 0 when it passed, 1 when a check failed, 77 (skipped)
    without the root and iproute2 that network namespaces need, where the case needs them."""
    if needs_namespaces:
        if not _can_make_namespaces():
            print("skipped: needs root and iproute2 to build network namespaces")
            return SKIPPED
        _terminate_on_sigterm()
        sweep_stale_leftovers()
    # Ends the case (through its clean-up) before the test runner's own time-out would kill
    # it outright.
    signal.signal(signal.SIGALRM, _on_budget_spent)
    signal.alarm(budget)
    began = time.monotonic()
    try:
        case(paths)
    except CheckFailed as failure:
        print(f"FAILED {name}: {failure}")
        return 1
    except Exception:
        traceback.print_exc()
        return 1
    finally:
        signal.alarm(0)
    print(f"passed {name} in {time.monotonic() - began:.1f} s")
    return 0


# --- as a program, for the shell scripts --------------------------------------------------------
def _run_in_world(args):
    with World(args, "run", cameras=args.cameras) as world:
        cameras = []
        try:
            for index in range(args.cameras if args.camsim else 0):
                cameras.append(world.camera(index, options=args.camsim_option))
            env = dict(os.environ)
            if args.wine:
                env = world.wine_prefix(world.net.host_ns, args.wine_prefix).environment(env)
            # The command's output goes straight to ours, and it stays in the caller's terminal
            # session (Ctrl-C reaches it): it is what the caller runs and shows.
            command = subprocess.Popen(["ip", "netns", "exec", world.net.host_ns,
                                        *args.command], env=env, preexec_fn=_end_with_parent)
            try:
                return command.wait()
            finally:
                if command.poll() is None:
                    command.kill()
                    command.wait()
        finally:
            if args.camsim_log:
                with open(args.camsim_log, "a", encoding="utf-8") as log:
                    log.writelines(camera.output for camera in cameras)


def main(argv):
    parser = argparse.ArgumentParser(prog="netns_world.py")
    actions = parser.add_subparsers(dest="action", required=True)
    run = actions.add_parser("run", help="run a command in the host side of a fresh world")
    run.add_argument("--cameras", type=int, default=1)
    run.add_argument("--camsim", help="lunvex-camsim, started for each camera")
    run.add_argument("--camsim-option", action="append", default=[],
                     help="one more word for each simulator's command line")
    run.add_argument("--camsim-log", help="the simulators' output is appended here")
    run.add_argument("--rate-gbps")
    run.add_argument("--wine", help="wine64: a Wine server of the world's own in the host side")
    run.add_argument("--wine-prefix", help="the Wine prefix's folder (default: in the scratch)")
    run.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args(argv)
    if args.command[:1] == ["--"]:
        args.command = args.command[1:]
    if not args.command:
        parser.error("no command to run")
    if not _can_make_namespaces():
        print("netns_world.py: needs root and iproute2 to build network namespaces",
              file=sys.stderr)
        return 1
    _terminate_on_sigterm()
    sweep_stale_leftovers()
    try:
        return _run_in_world(args)
    except CheckFailed as failure:
        print(f"netns_world.py: {failure}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
