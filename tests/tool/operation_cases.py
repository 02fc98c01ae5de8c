"""Cases of the lunvex commands that look after a camera, against lunvex-camsim in network
namespaces: the maintenance commands, cooling, monitoring and the host check, each checked against the simulator's own
account of what it holds."""

import csv
import json
import os
import re
import signal
import subprocess

from tool_cases import HERE, _finish, _tool, EXIT_CAMERA, EXIT_INTERRUPTED, EXIT_USAGE

import harness as h  # noqa: E402  (on the path through tool_cases)
from maintenance_cases import _camera_status  # noqa: E402
from world import World  # noqa: E402

SERIAL = 610042
EXIT_NOT_READY = 5
CSV_COLUMNS = ["time_utc", "elapsed_s", "answered", "temperature_c", "cooler_power_percent",
               "alarms", "frames_per_second", "frames_completed", "frames_broken",
               "datagrams_dropped"]
FIRMWARE_BYTES = 3001  # eleven chunks, the last of one byte


def _done(output):
    records = [json.loads(line) for line in output.splitlines() if line.startswith("{")]
    done = [r for r in records if r.get("event") == "done"]
    h.check(len(done) == 1, f"no done record: {output[-2000:]}")
    return {c["field"]: (c["before"], c["after"]) for c in done[0]["changed"]}, records


def _eeprom_description(path, serial):
    """A description that keeps the test's addresses and gives a new serial number and name."""
    values = [("local_mac_low", "0x00010203"), ("local_mac_high", "0x024c"),
              ("local_ip", str(0x0A000002)), ("host_ip", str(0x0A000003)),
              ("pixel_data_cam_port", "2137"), ("pixel_data_host_port", "2138"),
              ("commands_cam_port", "2140"), ("commands_host_port", "2139"),
              ("factory_offset_correction", "0"), ("exposure_ms", "100"),
              ("exposure_delay_ms", "0"), ("black_level", "0"), ("gain", "0"),
              ("gain_flag", "0"), ("exposure_speed", "1"), ("has_trigger", "1"),
              ("serial_number", str(serial)), ("manufacturer", "LNVX"),
              ("camera_family", "CM61"), ("name", "OBS2"), ("image_sensor", "61"),
              ("main_board_version", "1"), ("power_board_version", "1"),
              ("carrier_board_version", "1"), ("mechanical_hw_version", "1"),
              ("liquid_cooling", "0")]
    with open(path, "w", encoding="utf-8") as f:
        f.write("<camera_eeprom>\n")
        for key, text in values:
            f.write(f"  <{key}>{text}</{key}>\n")
        f.write("</camera_eeprom>\n")


def maintenance(paths):
    """A refusal without --yes sends nothing; set-ip and set-host-ip store addresses and say
    which; reboot and factory-reset restart the camera once each and find it again; firmware
    shows its bar on a terminal and reports the new versions; eeprom reports the fields it
    changed; a camera that reports a failed upgrade gives the camera's exit status."""
    with World(paths, "toolm") as world:
        camera = world.camera()
        refused = _tool(world, paths, "set-ip", "10.0.0.2", "10.0.0.9")
        _finish(refused, 30, EXIT_USAGE)
        h.check("give --yes" in refused.errors, f"refusal: {refused.errors}")
        h.check("stored_camera=10.0.0.2 stored_host=10.0.0.3" in _camera_status(camera),
                "a refused change reached the camera")

        for command, address, field, stored in (
                ("set-ip", "10.0.0.9", "camera_ip", "stored_camera=10.0.0.9"),
                ("set-host-ip", "10.0.0.33", "host_ip", "stored_host=10.0.0.33"),
                ("set-ip", "10.0.0.2", "camera_ip", "stored_camera=10.0.0.2"),
                ("set-host-ip", "10.0.0.3", "host_ip", "stored_host=10.0.0.3")):
            changed, _ = _done(_finish(_tool(world, paths, command, "10.0.0.2", address,
                                             "--yes", "--json"), 60))
            h.check(changed[field][1] == address and len(changed) == 1,
                    f"{command} {address}: {changed}")
            h.check(stored in _camera_status(camera), f"{command}: {_camera_status(camera)}")

        text = _finish(_tool(world, paths, "reboot", "10.0.0.2", "--yes"), 90)
        h.check(re.search(r"reboot 10.0.0.2: done\n  no stored property changed\n  restarted "
                          r"and connected again in \d+\.\d s", text), f"reboot: {text!r}")
        h.check("up=1 reboots=1" in _camera_status(camera), _camera_status(camera))

        description = world.scratch.path("eeprom.xml")
        _eeprom_description(description, 777001)
        changed, _ = _done(_finish(_tool(world, paths, "eeprom", "10.0.0.2", description,
                                         "--yes", "--json"), 60))
        h.check(changed.get("serial") == (str(SERIAL), "777001") and
                changed.get("name") == ("SIM1", "OBS2") and "camera_ip" not in changed,
                f"eeprom: {changed}")
        h.check("serial=777001" in camera.output or "serial=777001" in _camera_status(camera),
                "the camera did not store the serial number")

        image = world.scratch.path("image.bit")
        with open(image, "wb") as f:
            f.write(os.urandom(FIRMWARE_BYTES))
        upgrade = _tool(world, paths, "firmware", "10.0.0.2", image, "--yes", terminal=True)
        text = _finish(upgrade, 420)
        bars = re.findall(r"\rfirmware \[([#-]{30})\] +(\d+)%", text)
        h.check(bars and bars[-1] == ("#" * 30, "100"), f"no full bar: {text[-1500:]!r}")
        h.check("[FW-UPDATE]" not in text, "the library's raw status lines reached the user")
        h.check(re.search(r"firmware 10.0.0.2: done\n(.*\n)*  restarted and connected again",
                          text), f"firmware report: {text[-800:]!r}")
        h.check("reboots=2" in _camera_status(camera), _camera_status(camera))

        text = _finish(_tool(world, paths, "factory-reset", "10.0.0.2", "--yes"), 120)
        h.check("factory-reset 10.0.0.2: done" in text, f"factory-reset: {text!r}")
        h.check("camera=10.0.0.2 host=10.0.0.3 up=1 reboots=3" in _camera_status(camera),
                _camera_status(camera))

    with World(paths, "toolmf") as world:
        world.camera(faults=("firmware-error",))
        image = world.scratch.path("image.bit")
        with open(image, "wb") as f:
            f.write(os.urandom(FIRMWARE_BYTES))
        failed = _tool(world, paths, "firmware", "10.0.0.2", image, "--yes", "--json")
        output = _finish(failed, 300, EXIT_CAMERA)
        h.check(re.search(r"firmware of 10.0.0.2 failed: .*LUNVEX_EIO", failed.errors),
                f"failure: {failed.errors}")
        progress = [json.loads(line) for line in output.splitlines() if line.startswith("{")]
        h.check(progress and progress[-1]["event"] == "firmware_progress" and
                progress[-1]["error"], f"progress records: {progress}")


def _records(output):
    return [json.loads(line) for line in output.splitlines() if line.startswith("{")]


def _cooling_status(camera):
    """The simulator's cooling line: (on, set point)."""
    before = camera.output.count("set_point_c=")
    camera.send(b"status\n")
    output = camera.wait_for(r"set_point_c=-?[\d.]+", 10, count=before + 1)
    match = re.findall(r"cooling=(\w+) set_point_c=(-?[\d.]+)", output)[-1]
    return match[0], float(match[1])


def cooling(paths):
    """A ramp moves the set point a degree at a time at its pace and --wait ends once the
    simulated sensor has settled; the off ramp warms up before the cooler goes off; Ctrl-C in
    a ramp leaves the set point where the ramp had got to, and says so."""
    with World(paths, "toolc") as world:
        camera = world.camera(options=("--ambient", "22", "--cooling-rate", "2"))
        records = _records(_finish(_tool(
            world, paths, "cool", "10.0.0.2", "--target", "17", "--ramp", "120", "--wait",
            "--tolerance", "0.5", "--settle", "1", "--interval", "0.25", "--json"), 120))
        steps = [r for r in records if r["event"] == "set_point"]
        h.check([r["set_point_c"] for r in steps] == [20, 19, 18, 17], f"ramp: {steps}")
        gaps = [b["elapsed_s"] - a["elapsed_s"] for a, b in zip(steps, steps[1:])]
        h.check(all(0.4 < gap < 0.9 for gap in gaps), f"120 degrees a minute, not {gaps}")
        settled = records[-1]
        h.check(settled["event"] == "settled" and abs(settled["temperature_c"] - 17) <= 0.5,
                f"last record: {settled}")
        readings = [r for r in records if r["event"] == "reading"]
        h.check(len(readings) >= 4 and all("power_percent" in r for r in readings),
                f"readings: {readings}")
        h.check(_cooling_status(camera) == ("on", 17.0), f"{_cooling_status(camera)}")

        records = _records(_finish(_tool(world, paths, "cool", "10.0.0.2", "--off", "--ramp",
                                         "240", "--interval", "0.5", "--json"), 60))
        h.check([r["set_point_c"] for r in records if r["event"] == "set_point"] ==
                [18, 19, 20], f"off ramp: {records}")
        h.check(records[-1]["event"] == "off", f"last record: {records[-1]}")
        h.check(_cooling_status(camera)[0] == "off", f"{_cooling_status(camera)}")

        # Ten seconds a degree: Ctrl-C comes within the second step.
        process = _tool(world, paths, "cool", "10.0.0.2", "--target", "-20", "--ramp", "6",
                        "--interval", "0.2", terminal=True)
        process.wait_for(r"set point 19 C\n", 60)
        process.wait_for(r"\rtemperature +-?\d+\.\d\d C  set point 19 C  cooler power", 10)
        process.proc.send_signal(signal.SIGINT)
        output = _finish(process, 30, EXIT_INTERRUPTED)
        h.check("interrupted: the set point stays at 19 C" in output, f"{output[-500:]!r}")
        h.check(_cooling_status(camera) == ("on", 19.0), f"{_cooling_status(camera)}")


def monitoring(paths):
    """A night in brief: the CSV has its header and a row per sample, alarms in words, the
    frames that stream counted, and a stretch in which the camera answered nothing marked,
    with sampling going on after it; on a terminal, the charts."""
    with World(paths, "toolmon") as world:
        camera = world.camera()
        csv_path = world.scratch.path("night.csv")
        process = _tool(world, paths, "monitor", "10.0.0.2", "--interval", "0.5", "--duration",
                        "40", "--csv", csv_path, "--json")
        process.wait_for(r'"alarms": "none"', 30)
        camera.send(b"alarm 0x1\n")
        process.wait_for(r'"alarms": "image_capture_timeout"', 10)
        camera.send(b"frame 3\n")
        process.wait_for(r'"frames_completed": 3,', 30)
        camera.send(b"fault mute 4000\n")
        process.wait_for(r'"answered": false', 20)
        camera.send(b"alarm 0\n")  # taken once the camera listens again
        process.wait_for(r'"answered": true.*"alarms": "none"', 30)
        process.proc.send_signal(signal.SIGINT)
        output = _finish(process, 30, EXIT_INTERRUPTED)

        with open(csv_path, encoding="utf-8") as f:
            rows = list(csv.DictReader(f))
        h.check(rows and list(rows[0]) == CSV_COLUMNS, f"CSV header: {list(rows[0]) if rows else rows}")
        samples = _records(output)
        h.check(len(rows) == len(samples) >= 4, f"{len(rows)} rows for {len(samples)} samples")
        answered = "".join(row["answered"] for row in rows)
        h.check(re.fullmatch(r"1+0+1+", answered), f"answered column {answered}")
        quiet = [row for row in rows if row["answered"] == "0"]
        h.check(all(row["temperature_c"] == "" and row["alarms"] == "" for row in quiet),
                f"a quiet interval with values: {quiet}")
        h.check({row["alarms"] for row in rows if row["answered"] == "1"} >=
                {"none", "image_capture_timeout"}, f"alarms {[row['alarms'] for row in rows]}")
        h.check(int(rows[-1]["frames_completed"]) == 3 and rows[-1]["frames_broken"] == "0",
                f"stream columns: {rows[-1]}")
        h.check(any(float(row["frames_per_second"]) > 0 for row in rows), "no frame rate seen")
        for row in rows:
            h.check(re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", row["time_utc"]), f"{row}")

        chart = _finish(_tool(world, paths, "monitor", "10.0.0.2", "--interval", "0.5",
                              "--duration", "2", terminal=True), 30)
        h.check(re.search(r"temperature, last 10 min.*\n( +-?\d+\.\d C +\|[ *:]{60}\n){6}", chart)
                and "cooler power\n" in chart and "*" in chart, f"no chart: {chart[-1500:]!r}")


def _doctor(world, paths, *args, expected, prefix=()):
    report = json.loads(_finish(_tool(world, paths, "doctor", *args, "--json",
                                      "--stream-seconds", "1", prefix=prefix), 90, expected))
    return report, {c["check"]: c for c in report["checks"]}


def _ip_host(world, *args):
    h._ip("-n", world.net.host_ns, *args)


ADAPTER_SETTINGS = ("/usr/bin/python3", "-B", os.path.join(HERE, "adapter_settings.py"))


def _other_processor():
    """A processor this test may run on that is not processor 2."""
    return min(cpu for cpu in os.sched_getaffinity(0) if cpu != 2)


def _slow_link(world):
    """A tap adapter at 1 Gbit/s in the host namespace, holding 10.0.7.3."""
    helper = h.Process(world.net.host_ns, [*ADAPTER_SETTINGS, "slow", "lvt0", "1000"])
    world._processes.append(helper)
    helper.wait_for(r"ready", 20)
    _ip_host(world, "link", "set", "lvt0", "up")
    _ip_host(world, "addr", "add", "10.0.7.3/24", "dev", "lvt0")


def _small_rmem_max(world):
    """Whether rmem_max, as the host namespace shows it, is below the 128 MiB a frame and some
    need. It cannot be lowered for a test: a namespace shows the machine's value read-only, or
    not at all, on the kernels at hand. Debian's default (208 KiB) is small."""
    shown = subprocess.run(["ip", "netns", "exec", world.net.host_ns, "cat",
                            "/proc/sys/net/core/rmem_max"], capture_output=True, text=True)
    return shown.returncode == 0 and int(shown.stdout) < 128 << 20


def _spoil(world, command):
    if command[0] == "camera":
        h._ip("-n", world.net.camera_ns[0], *command[1:])
    elif command[0] == "sysctl":
        h._ip("netns", "exec", world.net.host_ns, "sysctl", "-qw", command[1])
    elif command[0] == "slow link":
        _slow_link(world)
    elif command[0] == "gro":
        h._ip("netns", "exec", world.net.host_ns, *ADAPTER_SETTINGS, "gro", *command[1:])
    else:
        _ip_host(world, *command)


# Each fault in a namespace of its own: what is wrong, whether a camera runs, how the host
# namespace is spoilt, what runs lunvex (a prefix), doctor's arguments, the check and its
# verdict, what its detail and fix say, and the exit status.
NO_NET_ADMIN = ("setpriv", "--bounding-set", "-net_admin", "--inh-caps", "-net_admin", "--")
DOCTOR_FAULTS = [
    dict(what="MTU of 1500", camera=True, spoil=[("link", "set", "lvh0", "mtu", "1500")],
         check="MTU", detail=r"lvh0 has MTU 1500", fix=r"^ip link set dev lvh0 mtu 9000$"),
    dict(what="datagrams too large", camera=True,
         spoil=[("link", "set", "lvh0", "mtu", "1500"),
                ("camera", "link", "set", "lvc0", "mtu", "1500")],
         check="stream", detail=r"datagrams too large for the path", fix=r"MTU"),
    dict(what="a filter dropping the pixels", camera=True,
         # A policy rule ahead of local delivery, which therefore moves behind it.
         spoil=[("rule", "add", "pref", "100", "iif", "lvh0", "ipproto", "udp", "dport", "2138",
                 "blackhole"), ("rule", "add", "pref", "200", "lookup", "local"),
                ("rule", "del", "pref", "0", "lookup", "local")],
         check="stream", detail=r"nothing arrives", fix=r"nft list ruleset"),
    dict(what="strict reverse-path filter with the camera routed elsewhere", camera=False,
         spoil=[("link", "add", "lvd0", "type", "veth", "peer", "name", "lvd1"),
                ("addr", "add", "10.0.9.3/24", "dev", "lvd0"), ("link", "set", "lvd1", "up"),
                ("link", "set", "lvd0", "up"), ("route", "add", "10.0.0.2/32", "dev", "lvd0"),
                ("sysctl", "net.ipv4.conf.all.rp_filter=1")],
         # Only --host-ip can hold the adapter against a route that goes elsewhere.
         args=("10.0.0.2", "--host-ip", "10.0.0.3"), check="reverse-path filter",
         detail=r"strict on lvh0, and 10.0.0.2 is routed elsewhere", fix=r"rp_filter=2"),
    dict(what="no camera", camera=False, spoil=[], check="camera",
         detail=r"10.0.0.2 does not answer from 10.0.0.3", fix=r"discover"),
    dict(what="a camera behind the wrong subnet", camera=False,
         spoil=[("addr", "del", "10.0.0.3/24", "dev", "lvh0"),
                ("addr", "add", "10.0.5.3/24", "dev", "lvh0"),
                ("route", "add", "10.0.0.0/24", "dev", "lvh0", "src", "10.0.5.3")],
         check="subnet", detail=r"lvh0 \(10.0.5.3/24\) is not in the subnet of 10.0.0.2",
         fix=r"^ip addr add 10.0.0.3/24 dev lvh0$"),
    dict(what="a link at 1 Gbit/s", camera=False, spoil=[("slow link",)],
         args=("--host-ip", "10.0.7.3"), check="link speed",
         detail=r"^lvt0 runs at 1000 Mbit/s, below 10 Gbit/s$",
         fix=r"^ethtool -s lvt0 speed 10000 duplex full autoneg on$"),
    dict(what="a small rmem_max without CAP_NET_ADMIN", camera=False, spoil=[],
         prefix=NO_NET_ADMIN, args=(), check="receive buffer",
         detail=r"^rmem_max is \d+ [KM]iB and there is no CAP_NET_ADMIN to pass it",
         fix=r"^sysctl -w net.core.rmem_max=1073741824$"),
    # The library asks for UDP GRO: without the adapter's GRO every datagram is a receive of
    # its own, which costs the receiving processor but does not stop the stream: a warning.
    dict(what="GRO off", camera=False, spoil=[("gro", "lvh0", "off")], args=(), check="GRO",
         verdict="warn", expected=0, detail=r"^GRO is off for lvh0",
         fix=r"^ethtool -K lvh0 gro on$"),
    # Not on processor 2 the pixel thread loses its own processor, which does not stop the
    # stream: a warning with the exit status of a host that can take it. The detail names the
    # processor taskset left, or, on a machine of two processors, that there is no processor 2.
    dict(what="lunvex kept off processor 2", camera=False, spoil=[], args=(),
         prefix=("taskset", "-c", str(_other_processor())), check="processor 2",
         verdict="warn", expected=0,
         detail=(rf"^this process may run on processors {_other_processor()} only|"
                 r"^this machine has no processor 2 online"), fix=r"^(taskset -c \S+ lunvex|$)"),
]


def doctor_good(paths):
    """A good set-up passes with a stream test that sees frames. Processor 2 passes where this
    test may run on it; elsewhere (a cpuset or an affinity without it, a machine of two
    processors) it is a warning, which leaves the exit status 0."""
    with World(paths, "tooldok") as world:
        world.camera()
        report, checks = _doctor(world, paths, "10.0.0.2", expected=0)
        h.check(not report["blocking"] and all(c["verdict"] != "fail" for c in checks.values()),
                f"a good set-up fails: {report}")
        h.check(checks["adapter"]["detail"].startswith("lvh0 (10.0.0.3)"), f"{checks['adapter']}")
        # A machine of two processors, or one whose processor 2 is busy, may break the odd
        # frame of the stream test: that is a count in the detail, not a failed check.
        h.check(re.match(r"[1-9][\d.]* frames/s, \d+ broken", checks["stream"]["detail"]),
                f"stream test: {checks['stream']}")
        h.check(checks["camera"]["detail"].startswith("10.0.0.2 answers: firmware 2.7.4"),
                f"{checks['camera']}")
        processor = "pass" if 2 in os.sched_getaffinity(0) else "warn"
        h.check(checks["processor 2"]["verdict"] == processor,
                f"processor 2 with affinity {sorted(os.sched_getaffinity(0))}: "
                f"{checks['processor 2']}")


def doctor(paths):
    """Each fault, made in a namespace of its own, gives its check's verdict with the fix named
    for the adapter, and the exit status says whether line rate is blocked."""
    for case in DOCTOR_FAULTS:
        with World(paths, "tooldbad") as world:
            if case["check"] == "receive buffer" and not _small_rmem_max(world):
                print(f"{case['what']}: not tried, rmem_max is 128 MiB or more here")
                continue
            for command in case["spoil"]:
                _spoil(world, command)
            if case["camera"]:
                world.camera()
            verdict, expected = case.get("verdict", "fail"), case.get("expected", EXIT_NOT_READY)
            report, checks = _doctor(world, paths, *case.get("args", ("10.0.0.2",)),
                                     expected=expected, prefix=case.get("prefix", ()))
            check = checks.get(case["check"], {})
            h.check(report["blocking"] == (expected != 0) and check.get("verdict") == verdict and
                    re.search(case["detail"], check["detail"]) and
                    re.search(case["fix"], check["fix"]), f"{case['what']}: {check or report}")

    # A setup folder on a read-only file system, in the program's own mount namespace.
    with World(paths, "tooldro") as world:
        folder = world.scratch.path("readonly")
        os.makedirs(folder)
        script = (f"mount -t tmpfs -o ro,size=1m lunvex-test {folder} && "
                  f"XDG_DATA_HOME={folder}/data {paths.lunvex} doctor --json")
        process = h.Process(world.net.host_ns, ["sh", "-c", script], line_buffered=False)
        world._processes.append(process)
        report = json.loads(_finish(process, 60, EXIT_NOT_READY))
        check = {c["check"]: c for c in report["checks"]}["setup folder"]
        h.check(check["verdict"] == "fail" and check["fix"] == f"chmod u+w {folder}",
                f"setup folder: {check}")
