"""One INDI test's world: a network namespace of its own that holds only the loopback link, the
test camera on that loopback, indiserver with the driver and its own port, socket and
configuration file, and INDI's command-line tools run inside the namespace. indiserver listens
on every address and chains remote drivers; in here nothing but this test can reach it.
Everything is removed when the test ends, however it ends."""

import html
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import netns_world as h  # noqa: E402

DEVICE = "Lunvex CCD"
CAMERA_IP = "127.0.0.2"
HOST_IP = "127.0.0.1"
PORT = 7700


class IndiWorld:
    def __init__(self, paths, tag):
        self.paths = paths
        # The host side of a world without cameras: the loopback link alone.
        self.net = h.Network(f"indi-{tag}", cameras=0)
        self.namespace = self.net.host_ns
        self.scratch = h.Scratch(f"indi-{tag}")
        self.config_file = os.path.join(self.scratch.root, "indi_config.xml")
        self.socket = os.path.join(self.scratch.root, "indiserver.sock")
        self.camera = None
        self.server = None
        self.monitor = None

    def __enter__(self):
        try:
            h.sweep_stale_leftovers()
            self.net.__enter__()
            argv = [self.paths.test_camera, "--camera-ip", CAMERA_IP, "--host-ip", HOST_IP]
            self.camera = h.Process(self.namespace, argv, line_buffered=False)
            self.camera.wait_for(r"test camera ready", 30)
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *_exc):
        self.stop_server()
        if self.camera is not None:
            self.camera.stop()
        self.net.remove()
        self.scratch.remove()

    # --- indiserver -----------------------------------------------------------------------
    def start_server(self):
        """Starts indiserver with the driver and waits until the device answers."""
        env = {key: value for key, value in os.environ.items()
               if key not in ("INDIDEV", "INDISKEL")}
        env["PATH"] = os.path.dirname(self.paths.driver) + os.pathsep + env.get("PATH", "")
        env["INDICONFIG"] = self.config_file
        env["HOME"] = self.scratch.work
        env["XDG_DATA_HOME"] = self.scratch.data_home
        # -m: a full frame's FITS is 163 MB in base64, beyond the default 128 MB backlog.
        # -r 0: a driver that dies is a failure, not something to restart quietly.
        argv = ["indiserver", "-v", "-m", "1024", "-r", "0", "-p", str(PORT), "-u", self.socket,
                os.path.basename(self.paths.driver)]
        self.server = h.Process(self.namespace, argv, cwd=self.scratch.work, env=env,
                                line_buffered=False)
        deadline = time.monotonic() + 20
        while self.tool("indi_getprop", "-t", "1", f"{DEVICE}.CONNECTION.CONNECT").returncode:
            h.check(time.monotonic() < deadline, "the driver never defined its properties:\n"
                    + self.server.errors[-3000:])
            time.sleep(0.2)

        self.monitor = MessageMonitor(self.namespace)

    def messages(self):
        """Every message the driver has sent its clients since the server started."""
        return self.monitor.messages() if self.monitor is not None else []

    def stop_server(self):
        if self.monitor is not None:
            self.monitor.stop()
            self.monitor = None
        if self.server is not None:
            self.server.stop()
            self.server = None

    def driver_pid(self):
        """The driver process's id in the namespace, None when it is not running."""
        pids = subprocess.run(["ip", "netns", "pids", self.namespace], capture_output=True,
                              text=True, timeout=30).stdout.split()
        for pid in pids:
            try:
                with open(f"/proc/{pid}/comm") as comm:
                    if comm.read().strip() == "indi_lunvex_ccd":
                        return int(pid)
            except OSError:
                pass
        return None

    def client_env(self):
        """The environment of the test's INDI clients: in a sanitizer build, the leaks of
        INDI's client library are not this project's to report."""
        env = dict(os.environ)
        suppressions = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                    "lsan_indi_client.supp")
        env["LSAN_OPTIONS"] = ":".join(filter(None, [env.get("LSAN_OPTIONS"),
                                                      f"suppressions={suppressions}"]))
        # INDI 1.9.9's client library allocates the unix socket's address as a larger object
        # than the one it deletes (SocketAddress::afUnix, freed in connectSocket): a mismatch
        # inside that library, met by every client that takes the local socket.
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"),
                                                      "new_delete_type_mismatch=0"]))
        return env

    # --- INDI's tools ---------------------------------------------------------------------
    def tool(self, name, *args, timeout=60):
        return subprocess.run(["ip", "netns", "exec", self.namespace, name, "-p", str(PORT),
                               *args], capture_output=True, text=True, timeout=timeout)

    def get(self, prop, wait=2):
        """One element's value ("Lunvex CCD." is implied)."""
        result = self.tool("indi_getprop", "-1", "-t", str(wait), f"{DEVICE}.{prop}")
        h.check(result.returncode == 0, f"indi_getprop {prop}: {result.stderr.strip()}")
        return result.stdout.strip()

    def set(self, assignment):
        result = self.tool("indi_setprop", f"{DEVICE}.{assignment}")
        h.check(result.returncode == 0, f"indi_setprop {assignment}: {result.stderr.strip()}")

    def wait(self, expression, timeout):
        """Waits until an indi_eval expression over '"Lunvex CCD.P.E"' operands holds."""
        expression = expression.replace("@", f"{DEVICE}.")
        result = self.tool("indi_eval", "-t", str(timeout), "-w", expression,
                           timeout=timeout + 30)
        h.check(result.returncode == 0, f"indi_eval never true within {timeout} s: "
                f"{expression} ({result.stderr.strip()})")

    def state(self, prop):
        """A property's state: 0 Idle, 1 Ok, 2 Busy, 3 Alert."""
        result = self.tool("indi_eval", "-t", "2", "-o", f'"{DEVICE}.{prop}._STATE"')
        match = re.search(r"=(\d)\s*$", result.stdout)
        h.check(match is not None, f"no state of {prop}: {result.stdout} {result.stderr}")
        return int(match.group(1))

    def connect(self, camera_ip=CAMERA_IP, host_ip=HOST_IP):
        self.set(f"LUNVEX_ADDRESS.CAMERA_IP;HOST_IP={camera_ip};{host_ip}")
        self.set("CONNECTION.CONNECT=On")
        self.wait('"@CONNECTION.CONNECT"==1 && "@CONNECTION._STATE"==1', 40)

    # --- the test camera ------------------------------------------------------------------
    def ask(self, command, answer, timeout=10):
        """Sends a command to the test camera and returns its answer's match."""
        pattern = re.compile(rf"(?m)^{answer}.*$")
        before = len(pattern.findall(self.camera.output))
        self.camera.send(f"{command}\n".encode())
        text = self.camera.wait_for(pattern.pattern, timeout, count=before + 1)
        return pattern.findall(text)[before]

    def camera_number(self, command, answer, key):
        line = self.ask(command, answer)
        match = re.search(rf"{key}[= ](-?\d+)", line)
        h.check(match is not None, f"no {key} in {line!r}")
        return int(match.group(1))


class MessageMonitor:
    """A bare INDI client in the namespace that keeps the messages the driver sends, as a
    client's message log does. Runs as a process of the namespace (the test itself is not in
    it) and ends with the server or when stopped."""

    SCRIPT = (
        "import socket, sys\n"
        f"s = socket.create_connection(('127.0.0.1', {PORT}), timeout=600)\n"
        "s.sendall(b'<getProperties version=\"1.7\"/>')\n"
        "while True:\n"
        "    chunk = s.recv(65536)\n"
        "    if not chunk: break\n"
        "    sys.stdout.buffer.write(chunk); sys.stdout.flush()\n")

    def __init__(self, namespace):
        self.process = h.Process(namespace, ["/usr/bin/python3", "-c", self.SCRIPT],
                                 line_buffered=False)
        # Connected once the driver's definitions reach it: no message is missed after that.
        self.process.wait_for(r"<defSwitchVector", 20)

    def messages(self):
        return [html.unescape(text) for text in re.findall(r'message="([^"]*)"',
                                                            self.process.output)]

    def wait_for(self, text, timeout, count=1):
        """Waits until `count` messages hold `text`."""
        deadline = time.monotonic() + timeout
        while sum(text in message for message in self.messages()) < count:
            h.check(time.monotonic() < deadline, f"no message {text!r} within {timeout} s; "
                    f"messages: {self.messages()[-20:]}")
            time.sleep(0.2)

    def stop(self):
        self.process.stop()
