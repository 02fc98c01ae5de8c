"""Frames from lunvex-camsim in each way the camera exposes, checked pixel for pixel against the
simulator's own image; the zero-copy view across a ring wrap; the interpreter running on while
a frame wait blocks."""

import threading
import time

import numpy as np
import pytest

import lunvex

from conftest import Simulator, check_pixels


def test_normal_mode(camera):
    camera.set_exposure(exposure_s=0.1, delay_s=0, mode="normal")
    frames = list(camera.frames(3, expose=True, read_temperature=True))
    numbers = [check_pixels(frame.data) for frame in frames]
    assert numbers == [numbers[0], numbers[0] + 1, numbers[0] + 2]
    assert [frame.number for frame in frames] == [0, 1, 2]
    assert [frame.slot for frame in frames] == [0, 1, 2]
    assert frames[0].timestamp < frames[1].timestamp < frames[2].timestamp
    assert abs(frames[2].datetime.timestamp() - time.time()) < 60
    for frame in frames:
        assert frame.data.shape == (6380, 9576) and frame.data.dtype == np.uint16
        assert frame.copied and frame.valid() and frame.data.flags.writeable
        assert frame.exposure.exposure_ms == 100 and frame.sensor_temperature_c is not None
    assert (camera.counters.delivered, camera.counters.missed) == (3, 0)


def test_frames_in_normal_mode_without_a_start_say_how_to_start_them(camera):
    camera.set_exposure(exposure_s=0.1, delay_s=0, mode="normal")
    with pytest.raises(lunvex.CameraTimeoutError) as caught:
        next(camera.frames(3))
    assert str(caught.value).endswith("; in normal mode each frame needs a start of its own: "
                                      "use frames(n, expose=True), or fast mode with "
                                      "start_exposure() before frames(n)")
    assert caught.value.code == -138 and caught.value.operation == "wait for a frame"


def test_fast_mode_accounts_for_every_frame(camera):
    camera.set_exposure(exposure_s=0.05, mode="fast")
    camera.start_exposure()
    try:
        frames = list(camera.frames(12, timeout_s=10))
    finally:
        camera.stop_exposure()
    numbers = [check_pixels(frame.data) for frame in (frames[0], frames[-1])]
    # On a busy machine a copy may fall behind the camera; every frame it never saw is counted.
    assert numbers[1] - numbers[0] == 11 + camera.counters.missed
    assert camera.counters.overwritten == 0 and camera.counters.delivered == 12
    slots = [frame.slot for frame in frames]
    assert sum((b - a) % 16 - 1 for a, b in zip(slots, slots[1:])) == camera.counters.missed
    statistics = camera.stream_statistics()
    if statistics is not None:
        assert statistics.frames_broken == 0 and statistics.frames_completed >= 12


def test_timed_start(camera):
    camera.set_exposure(exposure_s=0.1, mode="normal")
    start = time.time() + 6
    camera.start_exposure_at(start)
    frame = camera.wait_frame()
    # the camera's clock follows the host's, and a frame's stamp is its exposure's start
    assert frame.timestamp / 1e6 == pytest.approx(start, abs=0.25)
    assert time.time() >= start
    check_pixels(frame.data)


def test_triggered(camera, simulator):
    camera.set_exposure(exposure_s=0.1, mode="normal")
    camera.arm_trigger()
    simulator.command("trigger")
    frame = camera.wait_frame(timeout_s=10)
    check_pixels(frame.data)


def test_zero_copy_view_across_a_ring_wrap(camera):
    camera.set_exposure(exposure_s=0.05, mode="fast")
    camera.start_exposure()
    try:
        first = camera.wait_frame(copy=False)
        own = first.data.copy()
        assert not first.data.flags.writeable and not first.copied
        kept = None
        fell_behind = False
        latest = first
        # Until the slot comes round again; a frame missed on a busy machine only shortens it.
        for _ in range(40):
            latest = camera.wait_frame(copy=False)
            distance = (latest.slot - first.slot) % 16
            if distance == 0:
                break
            if distance == 14:
                # 14 further frames announced: the slot is still the frame's unless this loop
                # has fallen behind the receiver (a slow machine), and then the copy must say
                # so rather than hand back pixels of two frames.
                try:
                    kept = first.copy()
                except lunvex.FrameOverwrittenError:
                    fell_behind = True
        # the 16th further frame has taken the slot again
        assert latest.slot == first.slot and latest is not first
        assert not first.valid() and first.data is latest.data
        with pytest.raises(lunvex.FrameOverwrittenError) as overwritten:
            first.copy()
        assert overwritten.value.code == -105
    finally:
        camera.stop_exposure()
    assert check_pixels(first.data) == check_pixels(own) + 16
    if kept is not None:
        assert check_pixels(kept.data) == check_pixels(own)
    else:
        assert fell_behind or camera.counters.missed > 0


def test_frames_after_their_camera_closed(simulator, data_home, tmp_path):
    with lunvex.Camera(simulator.camera_ip, simulator.host_ip) as cam:
        cam.set_exposure(exposure_s=0.1, mode="normal")
        view = cam.capture(copy=False)
        copy = cam.capture()
        rows = view.data[:100]
        assert rows.any()
    for use in (lambda: view.data, view.valid, lambda: view.save(tmp_path / "v.fits"),
                view.copy):
        with pytest.raises(lunvex.CameraClosedError, match="closed"):
            use()
    # an array taken from the view earlier reads zeros now, not the freed ring
    assert not rows.any()
    assert copy.valid() and check_pixels(copy.data) >= 0
    copy.save(tmp_path / "c.fits")


def test_interpreter_runs_while_a_wait_blocks(camera):
    camera.set_exposure(exposure_s=0.1, mode="normal")
    counted = [0]
    stop = threading.Event()

    def count():
        while not stop.is_set():
            counted[0] += 1

    counter = threading.Thread(target=count)
    counter.start()
    started = time.monotonic()
    try:
        # no exposure was started: the library waits exposure + 3 s, then gives up
        with pytest.raises(lunvex.CameraTimeoutError) as timed_out:
            camera.wait_frame()
        waited = time.monotonic() - started
        during = counted[0]
    finally:
        stop.set()
        counter.join(10)
    assert timed_out.value.code == -138 and 3.0 <= waited < 6
    assert during > 100000, "the other thread hardly ran while the wait blocked"
    # a time-out of our own repeats the library's waits until it has passed
    started = time.monotonic()
    with pytest.raises(lunvex.CameraTimeoutError):
        camera.wait_frame(timeout_s=4)
    assert 4 <= time.monotonic() - started < 10


def test_close_waits_for_a_wait_in_progress(camera):
    camera.set_exposure(exposure_s=0.1, mode="normal")
    outcome = []

    def wait():
        try:
            camera.wait_frame()
        except lunvex.LunvexError as error:
            outcome.append(error.code)

    waiter = threading.Thread(target=wait)
    waiter.start()
    time.sleep(0.5)
    camera.close()
    waiter.join(10)
    assert outcome == [-138] and not camera.is_open
    with pytest.raises(lunvex.CameraClosedError):
        camera.wait_frame()


def test_a_broken_frame(net, data_home):
    sim = Simulator(net.camera, net.host, "--fault", "drop 100 skip=1 count=1")
    try:
        with lunvex.Camera(net.camera, net.host) as cam:
            cam.set_exposure(exposure_s=0.1, mode="normal")
            cam.capture()
            with pytest.raises(lunvex.IncompleteFrameError) as broken:
                cam.capture()
            assert broken.value.code == -105
            assert check_pixels(cam.capture().data) == 2
            assert (cam.counters.delivered, cam.counters.broken) == (2, 1)
    finally:
        sim.stop()


@pytest.mark.parametrize("fault", ["drop 14915 skip=1 count=1", "cut 7000 skip=1 count=1",
                                   "pause 7000 5000 skip=1 count=1"],
                         ids=["last datagram lost", "cut mid-frame", "paused past the wait"])
def test_a_frame_whose_datagrams_stop_is_broken_and_the_next_one_comes(net, data_home, fault):
    # Nothing announces such a frame until the next one begins; a paused one completes after
    # its wait, and neither that nor its break may pass for the next frame.
    sim = Simulator(net.camera, net.host, "--fault", fault)
    try:
        with lunvex.Camera(net.camera, net.host) as cam:
            cam.set_exposure(exposure_s=0.2, mode="normal")
            first = cam.capture()
            with pytest.raises(lunvex.IncompleteFrameError):
                cam.capture()
            frames = list(cam.frames(2, expose=True, skip_broken=True))
            numbers = [check_pixels(frame.data) for frame in (first, *frames)]
            assert numbers == [numbers[0], numbers[0] + 2, numbers[0] + 3]
            counters = cam.counters
            assert (counters.delivered, counters.broken, counters.missed) == (3, 1, 0)
    finally:
        sim.stop()


def test_broken_frames_skipped_on_request(net, data_home):
    sim = Simulator(net.camera, net.host, "--fault", "drop 100 count=1")
    try:
        with lunvex.Camera(net.camera, net.host) as cam:
            cam.set_exposure(exposure_s=0.1, mode="normal")
            frames = list(cam.frames(2, expose=True, skip_broken=True))
            assert [check_pixels(f.data) for f in frames] == [1, 2]
            assert cam.counters.broken == 1
    finally:
        sim.stop()
