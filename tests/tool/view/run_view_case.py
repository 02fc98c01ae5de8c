#!/usr/bin/python3
"""The live view in a real browser, against lunvex-camsim in network namespaces (root; skipped
without it, or without Debian's chromium, chromium-driver and python3-selenium):
run_view_case.py --lunvex PATH --camsim PATH --screenshot FILE [--budget SECONDS].
The page's drawing, its 1:1 tiles and read-out, the figures, star figures and charts are judged
against the frame the page saved, read back with an independent FITS reader; the controls
against the simulator's own account; the refusals against the server's answers."""

import argparse
import glob
import json
import math
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
import netns_world as h  # noqa: E402
from tool_cases import _camera_record, _gain_register, _tool  # noqa: E402
from operation_cases import _cooling_status  # noqa: E402
from netns_world import World  # noqa: E402

WIDTH, HEIGHT = 9576, 6380
SAMPLE_ROWS = 4  # the view's histogram counts every fourth row
JPEG_TOLERANCE = 10  # grey levels a JPEG of quality 90 may move a smooth sky's box
SIM_FWHM = 2.5  # the simulator's default star width


def midtones(m, x):
    if x <= 0:
        return 0.0
    if x >= 1:
        return 1.0
    return (m - 1) * x / ((2 * m - 1) * x - m)


def expected_greys(data, preview, boxes):
    """The box averages of the frame through the automatic stretch, as the page must show."""
    f = preview["factor"]
    levels = preview["levels"]
    out = []
    for bx, by, _ in boxes:
        box = data[by * f:(by + 1) * f, bx * f:(bx + 1) * f].astype("u8")
        area = box.size
        mean = (int(box.sum()) + area // 2) // area
        t = min(1.0, max(0.0, (mean - levels["low"]) / (levels["high"] - levels["low"])))
        out.append(round(midtones(levels["midtone"], t) * 255))
    return out


def check_figures(data, preview):
    """The figures and the automatic stretch's levels, recomputed from the saved frame."""
    import numpy as np
    fig = preview["figures"]
    h.check((fig["min"], fig["max"], fig["count"]) ==
            (int(data.min()), int(data.max()), data.size), f"figures {fig}")
    h.check(abs(fig["mean"] - float(data.mean(dtype="f8"))) < 1e-6 * fig["mean"] + 1e-6,
            f"mean {fig['mean']} vs {data.mean()}")
    h.check(fig["saturated"] == int((data == 65535).sum()), f"saturated {fig['saturated']}")
    sample = np.sort(data[::SAMPLE_ROWS].ravel())
    median = int(sample[(sample.size + 1) // 2 - 1])
    mad = int(np.sort(np.abs(sample.astype("i8") - median))[(sample.size + 1) // 2 - 1]) * 1.4826
    h.check(fig["median"] == median and abs(fig["mad"] - mad) < 1e-6,
            f"median {fig['median']} and MAD {fig['mad']}, the frame's rows give {median}, {mad}")
    low = max(0.0, median - 2.8 * mad)
    h.check(abs(preview["levels"]["low"] - low) < 1e-3 and preview["levels"]["high"] == 65535,
            f"levels {preview['levels']}, not shadows at {low}")
    h.check(abs(midtones(preview["levels"]["midtone"], (median - low) / (65535 - low)) - 0.25)
            < 1e-6, "the median is not at a quarter of the screen")


def check_page(seen, saved, paths):
    from astropy.io import fits
    with fits.open(saved) as hdul:
        header, data = hdul[0].header, hdul[0].data
        h.check(header["FRAMENUM"] == seen["frame"] == seen["preview"]["frame"],
                f"saved frame {header['FRAMENUM']}, page showed {seen['frame']}")
        check_figures(data, seen["preview"])
        wanted = expected_greys(data, seen["preview"], seen["greys"])
        got = [g for _, _, g in seen["greys"]]
        worst = max(abs(a - b) for a, b in zip(wanted, got))
        h.check(worst <= JPEG_TOLERANCE, f"drawn greys {got}, the frame's stretched {wanted}")
        for r in seen["readouts"]:
            value = int(data[r["y"], r["x"]])
            h.check(r["value"] == value and f"value {value}" in r["text"],
                    f"read-out {r}, the frame holds {value}")
            # The tile's own pixel on screen: the stretch of the exact value (or the mark).
            grey = 255 * midtones(seen["preview"]["levels"]["midtone"], min(1, max(
                0, (value - seen["preview"]["levels"]["low"]) /
                (65535 - seen["preview"]["levels"]["low"]))))
            h.check(r["canvas"][:3] == [round(grey)] * 3 or value == 65535,
                    f"tile pixel {r['canvas']} for value {value} (grey {grey:.1f})")
    stars = seen["preview"]["stars"]
    h.check(stars["count"] >= 20 and abs(stars["median_fwhm"] - SIM_FWHM) < 0.15 * SIM_FWHM and
            abs(stars["median_hfr"] - SIM_FWHM / 2) < 0.15 * SIM_FWHM / 2,
            f"star figures {stars}, the simulator draws FWHM {SIM_FWHM}")
    h.check(seen["histogram_draws"] >= 2 and seen["focus_points"] >= 2,
            f"histogram drawn {seen['histogram_draws']}, focus points {seen['focus_points']}")


def fits_verified(path):
    result = subprocess.run(["fitsverify", "-q", "-e", path], capture_output=True, text=True,
                            timeout=120)
    h.check(result.returncode == 0 and "OK" in result.stdout, f"fitsverify {path}: {result.stdout}")


def live_view(paths):
    with World(paths, "toolview") as world:
        camera = world.camera()
        saves = world.scratch.path("saves")
        view = _tool(world, paths, "view", "10.0.0.2", "--listen", "0.0.0.0", "--port", "8090",
                     "--save-dir", saves, "-e", "0.2")
        output = view.wait_for(r"live view of 10\.0\.0\.2 at (\S+) \(Ctrl-C ends\)", 60)
        h.check("listening beyond loopback on 0.0.0.0 port 8090" in output, f"{output!r}")
        link = re.search(r"at http://0\.0\.0\.0:8090/(\?token=[0-9a-f]{32})", output).group(1)
        url = f"http://{world.net.host_ip[0]}:8090/{link}"
        out = world.scratch.path("seen.json")
        browser = h.Process(world.net.host_ns, ["/usr/bin/python3", "-B",
                                                os.path.join(HERE, "browser_check.py"), "--url",
                                                url, "--out", out, "--screenshot",
                                                paths.screenshot], line_buffered=False)
        world._processes.append(browser)
        h.check(browser.wait_exit(400) == 0, f"browser: {browser.errors[-3000:]}")
        with open(out, encoding="utf-8") as f:
            seen = json.load(f)
        print(f"screenshot: {paths.screenshot}")
        h.check("error" not in seen, f"the page: {seen.get('error')}\n{json.dumps(seen)[:3000]}")
        wanted = {"token_link": 303, "token_cookie": True, "no_token": 403, "wrong_token": 403,
                  "with_cookie": 200, "foreign_host": 403, "foreign_origin": 403,
                  "outside_files": 404, "escaped_outside": 404, "unknown_file": 404,
                  "bad_control": 400, "bad_tile": 400}
        h.check(seen["refusals"] == wanted, f"answers {seen['refusals']}, not {wanted}")
        saved = re.search(r"saved (\S+\.fits)", seen["save"]).group(1)
        fits_verified(saved)
        check_page(seen, saved, paths)
        flag, register = _gain_register(120)
        record = _camera_record(camera)
        h.check((record["gain_flag"], record["gain"]) == (str(flag), str(register)) and
                "gain 12.0 dB" in seen["gain"], f"camera gain {record}, answer {seen['gain']}")
        h.check(seen["second_page_gain"] == 12.0, f"second page: gain {seen['second_page_gain']}")
        h.check(_cooling_status(camera) == ("on", -5.0), f"cooling {_cooling_status(camera)}")
        recorded = sorted(p for p in glob.glob(os.path.join(saves, "*.fits")) if p != saved)
        h.check(len(recorded) == 2 and seen["recording"]["written"] == 2,
                f"recorded {recorded}, counts {seen['recording']}")
        from astropy.io import fits
        for number, path in enumerate(recorded, 1):
            fits_verified(path)
            with fits.open(path) as hdul:
                h.check(hdul[0].header["FRAMENUM"] == number and
                        hdul[0].header["GAIN"] == 12.0, f"{path}: {dict(hdul[0].header)}")
        view.proc.send_signal(2)
        h.check(view.wait_exit(60) == 130, f"view: {view.errors[-2000:]}")


def main():
    parser = argparse.ArgumentParser()
    for option in ("--lunvex", "--camsim", "--screenshot"):
        parser.add_argument(option, required=True)
    parser.add_argument("--budget", type=int, default=600)
    paths = parser.parse_args()
    if not (os.path.exists("/usr/bin/chromium") and os.path.exists("/usr/bin/chromedriver")):
        print("skipped: needs Debian's chromium and chromium-driver")
        return h.SKIPPED
    try:
        import selenium  # noqa: F401
    except ImportError:
        print("skipped: needs python3-selenium")
        return h.SKIPPED
    return h.run_case("live_view", live_view, paths, paths.budget)


if __name__ == "__main__":
    sys.exit(main())
