"""End-to-end cases of the programs that do not capture: settings and properties, cooling, the
connection test, network configuration, factory reset and firmware update; and the prologues'
failure paths."""

import re
import subprocess

import netns_world as h
from world import World, expect_transcript, finish, single_camera_prologue, standard_ending

SERIAL = 424242  # given to the camera, so that the printed number must come from it
CONNECTED = "Is camera connected? Yes"
TEMPERATURE = re.compile(r"Temperature: (-?\d+\.\d\d) degrees, Power: (-?\d+\.\d\d) %")
FIXED_PROLOGUE = "Connected to camera at 10.0.0.2"


def _prologue(world, banner):
    return single_camera_prologue(banner, world.net.camera_ip[0], world.net.host_ip[0])


def camera_properties(paths):
    """Settings read, changed and read back; alarms; every stored property, the four-byte
    texts cut at their field's end. The program ends without disconnecting."""
    with World(paths, "props") as world:
        world.camera(options=("--serial", str(SERIAL)))
        output = finish(world.program("example_camera_properties"), 120)
        any_number = re.compile(r"  -> .+: \d+")
        expect_transcript(output, [
            *_prologue(world, ["", "Get/Set camera properties example ..."]),
            "Exposure Config:", *[any_number] * 7,
            "Gain set to 10.0 dB", "Black level offset set to 100",
            "Exposure set to normal mode with 100 ms exposure time and 0 ms exposure delay",
            "Exposure Config:", "  -> Exposure Time (ms): 100", "  -> Exposure Delay (ms): 0",
            "  -> Black Level: 100", "  -> Gain: 93", "  -> Gain Flag: 1", "  -> Exposure Mode: 1",
            re.compile(r"  -> Exposure State: \d+"),
            "Getting camera alarms...", f"Camera {SERIAL} OK. No active alarms.",
            "Getting camera properties...", "Camera Properties:",
            f"  -> Local MAC: 02:4c:56:{SERIAL >> 16 & 255:02x}:{SERIAL >> 8 & 255:02x}:"
            f"{SERIAL & 255:02x}",
            "  -> Local IP: 10.0.0.2", "  -> Host IP: 10.0.0.3",
            "  -> Pixel Data Camera Port: 2137", "  -> Pixel Data Host Port: 2138",
            "  -> Commands Camera Port: 2140", "  -> Commands Host Port: 2139",
            *[any_number] * 6, re.compile(r"  -> Exposure Speed: \d+"),
            "  -> Has Trigger: Yes", f"  -> Serial Number: {SERIAL}",
            "  -> Manufacturer: LNVX", "  -> Camera Family: CM61", "  -> Name: SIM1",
            *[any_number] * 5, "  -> Has Liquid Cooling: No",
            "Example completed successfully.", "Press Enter to exit..."])


def cooling(paths):
    """From 22 degrees the sensor cools towards 20; the program reads until it is within half
    a degree, then switches cooling off."""
    with World(paths, "cool") as world:
        world.camera(options=("--ambient", "22", "--cooling-rate", "0.3"))
        output = finish(world.program("example_cooling"), 180)
        lines = output.split("\n")
        readings = [float(m.group(1)) for m in map(TEMPERATURE.fullmatch, lines) if m]
        h.check(len(readings) >= 2, f"readings {readings}")
        h.check(all(r > 20.5 for r in readings[:-1]) and 19.5 <= readings[-1] <= 20.5,
                f"readings {readings}")
        h.check(readings == sorted(readings, reverse=True), f"not cooling: {readings}")
        expect_transcript(output, [
            *_prologue(world, ["", "Testing cooling..."]), CONNECTED,
            *[TEMPERATURE] * len(readings),
            "Temperature is close to setpoint (20 degrees C)", "Cooling disabled",
            *standard_ending()])


def cooling_refused(paths):
    """The camera refuses to cool but already sits near the set point: the refusal is not the
    program's concern, one reading ends the loop."""
    with World(paths, "coolno") as world:
        world.camera(faults=("status 1 on=6.1 undone",), options=("--ambient", "20.2"))
        output = finish(world.program("example_cooling"), 120)
        (reading,) = expect_transcript(output, [
            *_prologue(world, ["", "Testing cooling..."]), CONNECTED, TEMPERATURE,
            "Temperature is close to setpoint (20 degrees C)", "Cooling disabled",
            *standard_ending()])
        h.check(reading.group(1) == "20.20", f"temperature {reading.group(1)}")


def connection(paths):
    """Versions of the library and the camera; the setup file goes to the given data home."""
    with World(paths, "conn") as world:
        world.camera()
        output = finish(world.program("example_connection"), 120)
        expect_transcript(output, [
            *_prologue(world, ["Testing connection to camera..."]), CONNECTED,
            "Getting DLL version and camera firmware version...",
            re.compile(r"DLL Version -> \d+\.\d+\.\d+"),
            "Camera Firmware Version -> 2.7.4", "Camera FPGA Version -> 3.2.1",
            *standard_ending(announced=True)])
        with open(world.setup_file(), encoding="utf-8") as f:
            h.check("10.0.0.2" in f.read(), "the camera is not in the setup file")


def network_configuration(paths):
    """Writes the addresses it connected with, reboots the camera and finds it connected
    again; the camera and the host keep their addresses."""
    with World(paths, "netcfg") as world:
        camera = world.camera()
        output = finish(world.program("example_network_configuration"), 180)
        expect_transcript(output, [
            "", "Camera network config example", FIXED_PROLOGUE, CONNECTED,
            "Camera IP set to 10.0.0.2", "Expected host IP set to 10.0.0.3",
            "Camera rebooted to apply new network settings", CONNECTED, *standard_ending()])
        status = h.simulator_status(camera)
        h.check("camera=10.0.0.2 host=10.0.0.3 up=1 reboots=1" in status, status)
        addresses = subprocess.run(["ip", "-n", world.net.host_ns, "-4", "addr", "show"],
                                   capture_output=True, text=True, timeout=10).stdout
        h.check("10.0.0.3/24" in addresses, f"host address changed: {addresses}")


def factory_reset(paths):
    """Resets a camera already at the factory addresses: it reboots once and the program finds
    it connected again."""
    with World(paths, "reset") as world:
        camera = world.camera()
        output = finish(world.program("example_factory_reset"), 240)
        expect_transcript(output, [
            *_prologue(world, ["", "Factory reset example..."]), CONNECTED,
            "Factory reset command sent to camera, waiting for camera to reset...",
            "Factory reset command executed successfully", "TIs camera connected? Yes",
            *standard_ending()])
        status = h.simulator_status(camera)
        h.check("camera=10.0.0.2 host=10.0.0.3 up=1 reboots=1" in status, status)
