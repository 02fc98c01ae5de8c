"""Runs an example program as a user would, against lunvex-camsim, inside network namespaces of
the test's own: a host side and one camera side per camera, joined by veth links (which report
10 Gbit/s, so discovery probes them). Everything created here is removed again, also when a
check fails or the test is interrupted.
"""

import ctypes
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import traceback
import tty

PREFIX = "lvxe2e"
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
        match = re.match(r"lunvex-e2e-(\d+)-", name)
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
    """A host namespace and one camera namespace per camera. Camera i sits at 10.0.i.2 and
    expects the host at 10.0.i.3; camera 0 thus has the factory addressing."""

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
        self.root = tempfile.mkdtemp(prefix=f"lunvex-e2e-{os.getpid()}-{tag}-")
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
