#!/usr/bin/python3
"""Drives the live view's page in headless Chromium (Debian's chromium and chromium-driver, through
python3-selenium) from inside the test's host namespace, and asks the server directly what a
browser must not get. Writes what it saw as JSON to --out; the test case judges it against the
camera and the files. browser_check.py --url LINK --out FILE --screenshot FILE"""

import argparse
import http.client
import json
import re
import sys
import time
import urllib.parse

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By

WAIT = 60  # seconds for anything the page waits on; each wait ends as soon as it holds


def request(host, port, method, path, headers=None, body=None):
    connection = http.client.HTTPConnection(host, port, timeout=30)
    try:
        connection.request(method, path, body=body, headers=headers or {})
        response = connection.getresponse()
        return response.status, dict(response.getheaders()), response.read()
    finally:
        connection.close()


def refusals(host, port, token):
    """What the server answers to requests a browser on another site, a rebinding name, a
    request without the token or a path outside the page's files would make."""
    form = {"Content-Type": "application/x-www-form-urlencoded"}
    status, headers, _ = request(host, port, "GET", f"/?token={token}")
    cookie = headers.get("Set-Cookie", "").split(";")[0]
    with_cookie = {"Cookie": cookie}
    return {
        "token_link": status,
        "token_cookie": bool(cookie),
        "no_token": request(host, port, "GET", "/api/state")[0],
        "wrong_token": request(host, port, "GET", "/?token=" + "0" * 32)[0],
        "with_cookie": request(host, port, "GET", "/api/state", with_cookie)[0],
        "foreign_host": request(host, port, "GET", "/api/state",
                                {**with_cookie, "Host": "camera.example.net"})[0],
        "foreign_origin": request(host, port, "POST", "/api/control",
                                  {**with_cookie, **form, "Origin": "http://example.net"},
                                  "gain=30")[0],
        "outside_files": request(host, port, "GET", "/../../etc/passwd", with_cookie)[0],
        "escaped_outside": request(host, port, "GET", "/%2e%2e/%2e%2e/etc/passwd", with_cookie)[0],
        "unknown_file": request(host, port, "GET", "/secret.txt", with_cookie)[0],
        "bad_control": request(host, port, "POST", "/api/control", {**with_cookie, **form},
                               "gain=99")[0],
        "bad_tile": request(host, port, "GET", "/api/tile?frame=1&x=9999&y=0&w=5&h=5",
                            with_cookie)[0],
    }


def until(driver, script, what, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while True:
        value = driver.execute_script("return " + script)
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"the page never showed {what} ({script}) in {timeout} s")
        time.sleep(0.1)


def click(driver, element_id):
    driver.find_element(By.ID, element_id).click()


def answer_after(driver, action, pattern):
    """Runs `action` and waits for the control's answer line to match `pattern`."""
    driver.execute_script("document.getElementById('answer').textContent = ''")
    action()
    until(driver, f"/{pattern}/.test(document.getElementById('answer').textContent)",
          f"an answer matching {pattern}")
    return driver.find_element(By.ID, "answer").text


def settled_frame(driver):
    """Once stopped: the preview shown is the camera's last frame, seen unchanged for a second."""
    until(driver, "lunvexView.state() && lunvexView.state().running === false", "the stop")
    last, since = None, time.monotonic()
    while time.monotonic() - since < 1.5:
        now = driver.execute_script("return lunvexView.preview().frame")
        if now != last:
            last, since = now, time.monotonic()
        time.sleep(0.1)
    return last


def readout_at(driver, x, y):
    """Zooms to 2:1 on (x, y), waits for its tile, points at the pixel and reads the read-out."""
    tiles = driver.execute_script("return lunvexView.tilesDrawn")
    driver.execute_script(f"lunvexView.zoomTo({x}, {y}, 2)")
    until(driver, f"lunvexView.tilesDrawn > {tiles}", "a tile at 1:1")
    canvas = driver.find_element(By.ID, "frame")
    at = driver.execute_script(f"return lunvexView.screenOf({x}, {y})")
    size = canvas.size
    ActionChains(driver).move_to_element_with_offset(
        canvas, int(at["x"] - size["width"] / 2), int(at["y"] - size["height"] / 2)).perform()
    until(driver, f"lunvexView.readout && lunvexView.readout.x === {x} && "
          f"lunvexView.readout.y === {y}", f"the read-out of ({x}, {y})")
    readout = driver.execute_script("return lunvexView.readout")
    readout["canvas"] = driver.execute_script(
        f"return lunvexView.canvasPixel(Math.floor({at['x']} * devicePixelRatio), "
        f"Math.floor({at['y']} * devicePixelRatio))")
    readout["text"] = driver.find_element(By.ID, "readout").text
    return readout


def second_page_sees(driver, url):
    """A second page, opened after the change (the cookie already set), shows the same camera
    state: the gain the first page set."""
    first = driver.current_window_handle
    driver.switch_to.new_window("tab")
    try:
        driver.get(url.split("?")[0])
        return until(driver, "window.lunvexView && lunvexView.state() && "
                     "lunvexView.state().gain_db", "the state on a second page")
    finally:
        driver.close()
        driver.switch_to.window(first)


def browse(url, screenshot, seen):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1400,900",
                 "--disable-dev-shm-usage", "--no-first-run", "--disable-extensions",
                 "--force-device-scale-factor=1"):
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        driver.set_page_load_timeout(WAIT)
        driver.get(url)
        seen["landed"] = driver.current_url
        until(driver, "window.lunvexView && lunvexView.state()", "the camera's state")
        seen["start"] = answer_after(driver, lambda: click(driver, "start"), "started")
        until(driver, "lunvexView.framesDrawn >= 2", "two frames drawn")
        seen["stop"] = answer_after(driver, lambda: click(driver, "stop"), "stopped")
        seen["frame"] = settled_frame(driver)
        seen["preview"] = driver.execute_script("return lunvexView.preview()")
        width, height = seen["preview"]["width"], seen["preview"]["height"]
        boxes = [(bx, by) for by in range(height // 8, height, height // 4)
                 for bx in range(width // 10, width, width // 5)]
        seen["greys"] = [[bx, by, driver.execute_script(f"return lunvexView.previewGrey({bx}, {by})")]
                         for bx, by in boxes]
        seen["save"] = answer_after(driver, lambda: click(driver, "save"), "saved|no frame")
        seen["readouts"] = [readout_at(driver, x, y) for x, y in ((4788, 3190), (101, 6000))]
        seen["histogram_draws"] = driver.execute_script("return lunvexView.histogramDraws")
        gain = driver.find_element(By.ID, "gain")
        gain.clear()
        gain.send_keys("12")
        seen["gain"] = answer_after(
            driver, lambda: driver.find_element(By.CSS_SELECTOR, "[data-control=gain]").click(),
            "gain")
        seen["second_page_gain"] = second_page_sees(driver, url)
        point = driver.find_element(By.ID, "set_point")
        point.clear()
        point.send_keys("-5")
        seen["cooling"] = answer_after(driver, lambda: click(driver, "cool-on"), "cooling")
        points = driver.execute_script("return lunvexView.thermalPoints()")
        until(driver, f"lunvexView.thermalPoints() >= {points + 2}", "the temperature chart grow")
        seen["thermal_text"] = driver.find_element(By.ID, "thermal").text
        count = driver.find_element(By.ID, "record-n")
        count.clear()
        count.send_keys("2")
        seen["start_again"] = answer_after(driver, lambda: click(driver, "start"), "started")
        seen["record"] = answer_after(driver, lambda: click(driver, "record"), "recording")
        until(driver, "lunvexView.state().recording.written === 2", "two frames recorded")
        seen["recording"] = driver.execute_script("return lunvexView.state().recording")
        answer_after(driver, lambda: click(driver, "stop"), "stopped")
        driver.execute_script("document.getElementById('fit').click()")
        until(driver, "lunvexView.framesDrawn > 0", "the frame")
        seen["focus_points"] = driver.execute_script("return lunvexView.focusPoints()")
        seen["final_state"] = driver.execute_script("return lunvexView.state()")
        driver.save_screenshot(screenshot)
    finally:
        driver.quit()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--url", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--screenshot", required=True)
    args = parser.parse_args()
    parts = urllib.parse.urlsplit(args.url)
    token = urllib.parse.parse_qs(parts.query)["token"][0]
    seen = {"refusals": refusals(parts.hostname, parts.port, token)}
    try:
        browse(args.url, args.screenshot, seen)
    except Exception as error:  # noqa: BLE001  the case reports it with what was seen so far
        seen["error"] = f"{type(error).__name__}: {error}"
    with open(args.out, "w", encoding="utf-8") as f:
        json.dump(seen, f)
    return 0


if __name__ == "__main__":
    sys.exit(main())
