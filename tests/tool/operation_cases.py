"""Cases of the lunvex commands that look after a camera, against lunvex-camsim in network
namespaces: the maintenance commands, cooling, monitoring and the host check, each checked against the simulator's own
account of what it holds."""

import csv
import json
import os
import re
import signal
import subprocess
import time
from xml.etree import ElementTree

from tool_cases import (HERE, _finish, _summary, _tool, EXIT_CAMERA, EXIT_INTERRUPTED,
                        EXIT_USAGE, runtime_folder, trigger_frames)

import netns_world as h  # noqa: E402  (on the path through tool_cases)
from netns_world import World, simulator_status as _camera_status  # noqa: E402

SERIAL = 610042
EXIT_NOT_READY = 5
CSV_COLUMNS = ["time_utc", "elapsed_s", "answered", "temperature_c", "cooler_power_percent",
               "alarms", "frames_per_second", "frames_completed", "frames_broken",
               "datagrams_dropped"]
FIRMWARE_BYTES = 3001  # eleven chunks, the last of one byte
SAMPLE = os.path.join(HERE, "..", "..", "tools", "lunvex", "eeprom-sample.xml")
# Every value of a description, in the order that places them.
EEPROM_KEYS = [
    "local_mac_low", "local_mac_high", "local_ip", "host_ip", "pixel_data_cam_port",
    "pixel_data_host_port", "commands_cam_port", "commands_host_port",
    "factory_offset_correction", "exposure_ms", "exposure_delay_ms", "black_level", "gain",
    "gain_flag", "exposure_speed", "has_trigger", "serial_number", "manufacturer",
    "camera_family", "name", "image_sensor", "main_board_version", "power_board_version",
    "carrier_board_version", "mechanical_hw_version", "liquid_cooling",
    "max_sensor_temperature", "min_sensor_temperature", "max_fpga_temperature",
    "fpga_overtemp_count", "cooling_enable_count", "cooling_disable_count",
    "voltage_fault_count", "fans_fault_count", "sfp_temperature_warning_count",
    "sfp_rx_power_high_count", "sfp_rx_power_low_count"]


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


def _dotted(number):
    return ".".join(str(number >> shift & 255) for shift in (24, 16, 8, 0))


def _sample_as_stored():
    """The shipped sample, read with Python's own XML parser, as the tool reports the stored
    properties; it must name every value, in their order."""
    root = ElementTree.parse(SAMPLE).getroot()
    values = {child.tag: child.text for child in root}
    h.check([child.tag for child in root] == EEPROM_KEYS, f"sample's elements: {list(values)}")
    number = {key: int(text, 0) for key, text in values.items()
              if key not in ("manufacturer", "camera_family", "name")}
    mac = number["local_mac_high"] << 32 | number["local_mac_low"]
    as_is = ("image_sensor", "exposure_ms", "black_level", "pixel_data_cam_port",
             "pixel_data_host_port", "commands_cam_port", "commands_host_port",
             "factory_offset_correction", "exposure_delay_ms", "gain", "gain_flag",
             "exposure_speed")
    return {"camera_ip": _dotted(number["local_ip"]), "host_ip": _dotted(number["host_ip"]),
            "serial": str(number["serial_number"]), "manufacturer": values["manufacturer"][:4],
            "family": values["camera_family"][:4], "name": values["name"][:4],
            "main_board": str(number["main_board_version"]),
            "power_board": str(number["power_board_version"]),
            "carrier_board": str(number["carrier_board_version"]),
            "mechanics": str(number["mechanical_hw_version"]),
            "has_trigger": "yes" if number["has_trigger"] else "no",
            "liquid_cooling": "yes" if number["liquid_cooling"] else "no",
            "mac": ":".join(f"{mac >> shift & 255:02x}" for shift in range(40, -8, -8)),
            **{key: str(number[key]) for key in as_is}}


def _no_library_lines(process):
    for stream, text in (("output", process.output), ("errors", process.errors)):
        h.check("[FW-UPD" not in text, f"the library's progress lines in the {stream}: "
                f"{text[-1500:]!r}")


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
        h.check(re.search(r"reboot 10.0.0.2: done\n  camera address 10.0.0.2 \(unchanged\)\n"
                          r"  host address   10.0.0.3 on lvh0 \(unchanged\)\n"
                          r"  no stored property changed\n  restarted "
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

        # The shipped sample, taken by the library's reader (the tool refuses what it does
        # not take) and stored: what the camera holds afterwards is what the sample says.
        sample = _sample_as_stored()
        done = [r for r in _records(_finish(_tool(world, paths, "eeprom", "10.0.0.2", SAMPLE,
                                                  "--yes", "--json"), 60))
                if r["event"] == "done"][0]
        h.check(done["stored"] == sample, f"stored after the sample: {done['stored']}, "
                f"the sample: {sample}")
        h.check(all(sample[c["field"]] == c["after"] for c in done["changed"]) and
                {c["field"] for c in done["changed"]} >= {"serial", "name", "mac"},
                f"changes: {done['changed']}")
        h.check(f"serial={sample['serial']}" in _camera_status(camera), _camera_status(camera))

        image = world.scratch.path("image.bit")
        with open(image, "wb") as f:
            f.write(os.urandom(FIRMWARE_BYTES))
        upgrade = _tool(world, paths, "firmware", "10.0.0.2", image, "--yes", terminal=True)
        text = _finish(upgrade, 420)
        sending = re.findall(r"\rsending  \[([#-]{30})\] +(\d+)%  (\d+) of 11 chunks", text)
        h.check(sending and sending[-1] == ("#" * 30, "100", "11"),
                f"no full transfer bar: {text[-1500:]!r}")
        bars = re.findall(r"\rfirmware \[([#-]{30})\] +(\d+)%", text)
        h.check(bars and bars[-1] == ("#" * 30, "100"), f"no full bar: {text[-1500:]!r}")
        h.check("\nfirmware taken; the camera restarts and is connected again\n" in text,
                f"no restart line: {text[-800:]!r}")
        _no_library_lines(upgrade)
        h.check(upgrade.errors == "", f"errors of a good upgrade: {upgrade.errors!r}")
        h.check(re.search(r"firmware 10.0.0.2: done\n(.*\n)*  restarted and connected again",
                          text), f"firmware report: {text[-800:]!r}")
        h.check("reboots=2" in _camera_status(camera), _camera_status(camera))

        text = _finish(_tool(world, paths, "factory-reset", "10.0.0.2", "--yes"), 120)
        h.check("factory-reset 10.0.0.2: done" in text, f"factory-reset: {text!r}")
        h.check("camera=10.0.0.2 host=10.0.0.3 up=1 reboots=3" in _camera_status(camera),
                _camera_status(camera))

    for fault, form, reason in FIRMWARE_FAILURES:
        with World(paths, "toolmf") as world:
            world.camera(faults=(fault,))
            image = world.scratch.path("image.bit")
            with open(image, "wb") as f:
                f.write(os.urandom(FIRMWARE_BYTES))
            failed = _tool(world, paths, "firmware", "10.0.0.2", image, "--yes", *form)
            output = _finish(failed, 300, EXIT_CAMERA)
            h.check(re.fullmatch(rf"lunvex: firmware of 10.0.0.2 failed: {reason} "
                                 r"\(LUNVEX_EIO, -5\)\n", failed.errors),
                    f"{fault}: {failed.errors!r}")
            _no_library_lines(failed)
            if form:
                progress = _records(output)
                h.check(progress and all(r["event"].startswith("firmware_") for r in progress),
                        f"{fault}: records {progress}")
                if fault == "firmware-error":
                    h.check(progress[-1]["event"] == "firmware_progress" and
                            progress[-1]["error"], f"progress records: {progress}")
            else:
                h.check(re.search(r"^firmware sending: 0 of 11 chunks \(0%\)$", output, re.M),
                        f"{fault}: {output!r}")


# A camera that fails an upgrade, the form of the output, and the cause the tool gives.
FIRMWARE_FAILURES = [
    ("firmware-error", ("--json",),
     r"the camera reported an error while erasing its firmware store \(erase 0%, write 0%, "
     r"verify 0%\)"),
    ("firmware-refuse", (), r"the camera did not acknowledge chunk 1 of 11 after 20 attempts"),
]


# Restarts that move the camera and the host: the command, the form of its output, the
# camera's address before it, and the addresses stored for its next start (set with set-ip and
# set-host-ip first), or None for the factory ones a factory reset stores itself.
RESTARTS = [
    ("reboot", "text", "10.0.0.2", ("10.0.0.9", "10.0.0.33")),
    ("factory-reset", "json", "10.0.0.9", None),
    ("reboot", "json", "10.0.0.2", ("10.0.0.9", "10.0.0.33")),
    ("factory-reset", "text", "10.0.0.9", None),
]


def _host_addresses(world):
    shown = subprocess.run(["ip", "-n", world.net.host_ns, "-4", "-o", "addr", "show", "dev",
                            "lvh0"], capture_output=True, text=True, timeout=10).stdout
    return set(re.findall(r"inet (\d+\.\d+\.\d+\.\d+)/", shown))


def _restart_reported(output, form, before, after):
    """The report of a restart from (camera, host) `before` to `after`, in its form."""
    (camera_before, host_before), (camera_after, host_after) = before, after
    if form == "text":
        h.check(f"  camera address {camera_before} -> {camera_after}\n" in output and
                f"  host address   {host_before} -> {host_after}, moved onto lvh0 by the "
                f"restart ({host_before} is gone)\n" in output, f"report: {output!r}")
        return
    connected = _records(output)[-1]["connected"]
    h.check(connected == {"camera_ip": camera_after, "host_ip": host_after, "adapter": "lvh0",
                          "camera_ip_before": camera_before, "host_ip_before": host_before,
                          "host_moved": {"adapter": "lvh0", "from": host_before,
                                         "to": host_after, "old_address_kept": False}},
            f"connected: {connected}")


def maintenance_addresses(paths):
    """Reboot and factory reset say where the camera came back and which host address they
    moved onto the adapter, in text and JSON, and the host and the camera agree; a reboot that
    cannot move the host address says where the camera went."""
    with World(paths, "toolma") as world:
        camera = world.camera()
        # Where the camera is to come back; the camera's side of the link holds it.
        h._ip("-n", world.net.camera_ns[0], "addr", "add", "10.0.0.9/24", "dev", "lvc0")
        for command, form, address, stored in RESTARTS:
            host = "10.0.0.3" if address == "10.0.0.2" else "10.0.0.33"
            if stored:
                for setter, value in zip(("set-ip", "set-host-ip"), stored):
                    _finish(_tool(world, paths, setter, address, value, "--yes"), 60)
            after = stored or ("10.0.0.2", "10.0.0.3")
            output = _finish(_tool(world, paths, command, address, "--yes",
                                   *(("--json",) if form == "json" else ())), 120)
            _restart_reported(output, form, (address, host), after)
            h.check(_host_addresses(world) == {after[1]}, f"{command}: host holds "
                    f"{_host_addresses(world)}")
            h.check(f"camera={after[0]} host={after[1]} up=1" in _camera_status(camera),
                    f"{command}: {_camera_status(camera)}")

        # Without the right to change addresses the host keeps its own, and the camera comes
        # back expecting one that no adapter holds.
        _finish(_tool(world, paths, "set-host-ip", "10.0.0.2", "10.0.0.44", "--yes"), 60)
        failed = _tool(world, paths, "reboot", "10.0.0.2", "--yes", prefix=NO_NET_ADMIN)
        _finish(failed, 120, EXIT_CAMERA)
        h.check(re.search(r"reboot of 10.0.0.2 failed: .*\nlunvex: the camera was told to "
                          r"restart: it comes back at 10.0.0.2 and sends to host 10.0.0.44\n"
                          r"lunvex: no adapter here holds 10.0.0.44; 10.0.0.3 on lvh0 was not "
                          r"moved\n", failed.errors), f"failed reboot: {failed.errors!r}")
        h.check(_host_addresses(world) == {"10.0.0.3"}, f"host holds {_host_addresses(world)}")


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


def _published(world, accept, timeout):
    """The first record of the capture's in the runtime folder that `accept` takes, and its
    file; waits for it."""
    folder = os.path.join(runtime_folder(world), "lunvex")
    deadline = time.monotonic() + timeout
    while True:
        names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
        for name in names:
            if name.endswith(".json"):
                with open(os.path.join(folder, name), encoding="utf-8") as f:
                    record = json.load(f)  # replaced whole, never seen in part
                if accept(record):
                    return os.path.join(folder, name), record
        h.check(time.monotonic() < deadline, f"no record published: {names}")
        time.sleep(0.1)


def _process_start(pid):
    with open(f"/proc/{pid}/stat", encoding="utf-8") as f:
        return int(f.read().rpartition(")")[2].split()[19])


def _samples(output):
    return [r for r in _records(output) if r.get("event") == "sample"]


def monitor_beside_capture(paths):
    """Beside a capture, which holds the camera's one connection, monitor shows the figures the
    capture publishes (frames as they come, written and skipped, temperature, alarms in words)
    and ends when the capture ends, which goes on undisturbed. What is no running capture's
    record (its last one, a stale one, another namespace's, a dead or reused process's, another
    user's, a link, an oversized one) is not followed: monitor connects to the camera itself."""
    with World(paths, "toolmcap") as world:
        camera = world.camera()
        out = world.scratch.path("frames")
        os.makedirs(out)
        capture = _tool(world, paths, "capture", "10.0.0.2", "--mode", "trigger", "-n", "2", "-f",
                        "raw", "-o", out, "--queue", "1", "--json")
        # The record comes before the connect: a monitor started with the capture finds it.
        _, first = _published(world, lambda r: r["camera_ip"] == "10.0.0.2", 60)
        csv_path = world.scratch.path("beside.csv")
        monitor = _tool(world, paths, "monitor", "10.0.0.2", "--interval", "0.5", "--duration",
                        "300", "--csv", csv_path, "--json")
        monitor.wait_for(r'"event": "following", "camera": "10.0.0.2"', 30)
        monitor.wait_for(r'"answered": true.*"source": "capture", "frames_written": 0', 60)
        camera.send(b"alarm 0x1\n")
        monitor.wait_for(r'"alarms": "image_capture_timeout"', 30)
        trigger_frames(camera, capture, '"frame": {n}, "status": "written"', 2)
        _, summaries = _summary(_finish(capture, 60))
        h.check(summaries[0]["written"] == summaries[0]["sent"] == 2 and
                summaries[0]["error"] == "", f"the capture was disturbed: {summaries}")
        output = _finish(monitor, 60)  # by itself, long before --duration

        records = _records(output)
        samples = _samples(output)
        h.check(records[-1] == {"event": "capture_ended", "camera": "10.0.0.2",
                                "pid": first["pid"], "last_figures": True},
                f"last record: {records[-1]}")
        h.check(all(r["source"] == "capture" for r in samples), f"samples: {samples}")
        last = samples[-1]
        h.check((last["frames_completed"], last["frames_written"], last["frames_skipped"],
                 last["frames_broken"]) == (2, 2, 0, 0), f"last sample: {last}")
        quiet = [r for r in samples if not r["answered"]]
        h.check(all(r["error"] == "the capture is connecting to the camera" for r in quiet),
                f"samples without readings: {quiet}")
        h.check(any(-60 < r.get("temperature_c", 99) < 60 for r in samples), f"{samples}")
        with open(csv_path, encoding="utf-8") as f:
            rows = list(csv.DictReader(f))
        h.check(len(rows) == len(samples) and rows[-1]["frames_completed"] == "2" and
                "image_capture_timeout" in {row["alarms"] for row in rows}, f"CSV: {rows}")

        _not_followed(world, paths)


def _not_followed(world, paths):
    """The capture's last record stays behind; planted beside it, records that differ from a
    live one in one thing each. A monitor follows the live one, and connects past the others."""
    ended_file, ended = _published(world, lambda r: r["ended"], 10)
    folder = os.path.dirname(ended_file)
    dead_pid = subprocess.Popen(["true"])  # a process number now free
    dead_pid.wait()

    def live(**changes):
        record = dict(ended, ended=False, pid=os.getpid(),
                      process_start=_process_start(os.getpid()), updated_us=int(time.time() * 1e6))
        record.update(changes)
        return json.dumps(record)

    def plant(name, text):
        path = os.path.join(folder, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    # Eight seconds old: followed, and marked once it is more than ten seconds old.
    followed = plant("live.json", live(updated_us=int(time.time() * 1e6) - 8_000_000))
    output = _finish(_tool(world, paths, "monitor", "10.0.0.2", "--interval", "0.5",
                           "--duration", "5", "--json"), 60)
    samples = _samples(output)
    h.check('"event": "following"' in output and samples and
            all(r["source"] == "capture" for r in samples), f"a live record was not followed: {output}")
    answered = "".join("1" if r["answered"] else "0" for r in samples)
    h.check(re.fullmatch(r"1+0+", answered) and
            re.fullmatch(r"the capture's figures are 1\d s old", samples[-1]["error"]),
            f"a record no longer refreshed: {samples}")
    os.remove(followed)

    old = int(time.time() * 1e6) - 60_000_000
    plant("stale.json", live(updated_us=old))
    plant("namespace.json", live(net_namespace=ended["net_namespace"] + 1))
    plant("dead.json", live(pid=dead_pid.pid))
    plant("reused.json", live(process_start=_process_start(os.getpid()) + 1))
    plant("large.json", live() + " " * 20000)
    outside = os.path.join(os.path.dirname(folder), "outside.json")
    with open(outside, "w", encoding="utf-8") as f:
        f.write(live())
    os.symlink(outside, os.path.join(folder, "link.json"))
    if os.geteuid() == 0:
        os.chown(plant("other_user.json", live()), 1, 1)
    output = _finish(_tool(world, paths, "monitor", "10.0.0.2", "--interval", "0.5",
                           "--duration", "2", "--json"), 60)
    samples = _samples(output)
    h.check('"following"' not in output and samples and
            all(r["source"] == "camera" and r["answered"] for r in samples),
            f"a record that is no running capture's was followed: {output}")


def _doctor(world, paths, *args, expected, prefix=(), stream_seconds=1):
    report = json.loads(_finish(_tool(world, paths, "doctor", *args, "--json", "--stream-seconds",
                                      str(stream_seconds), prefix=prefix), 90, expected))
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
        # Long enough that a loaded machine still completes frames in the stream test.
        report, checks = _doctor(world, paths, "10.0.0.2", expected=0, stream_seconds=5)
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
