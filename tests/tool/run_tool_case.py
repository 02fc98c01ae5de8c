#!/usr/bin/env python3
"""Runs one case of the lunvex tool: run_tool_case.py CASE --lunvex PATH --camsim PATH
--frame-check PATH [--budget SECONDS]. The cases with a camera need root (network
namespaces) and exit 77 (skipped) without it. Exit 0 when the case passed, 1 otherwise."""

import argparse
import os
import sys

import host_cases
import alpaca_cases
import broken_frame_cases
import capture_fault_cases
import server_away_cases
import operation_cases
import tool_cases

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import netns_world as h  # noqa: E402

CASES = {"bad_input": tool_cases.bad_input, "single_camera": tool_cases.single_camera,
         "interrupted": tool_cases.interrupted, "two_cameras": tool_cases.two_cameras,
         "start_modes": tool_cases.start_modes, "keywords_as_set": tool_cases.keywords_as_set,
         "maintenance": operation_cases.maintenance,
         "maintenance_addresses": operation_cases.maintenance_addresses,
         "cooling": operation_cases.cooling, "monitoring": operation_cases.monitoring,
         "monitor_beside_capture": operation_cases.monitor_beside_capture,
         "doctor": operation_cases.doctor, "doctor_good": operation_cases.doctor_good,
         "loopback_host": host_cases.loopback_host,
         "loopback_cameras": host_cases.loopback_cameras,
         "broken_frames": broken_frame_cases.broken_frames,
         "alpaca_device": alpaca_cases.alpaca_device,
         "alpaca_two_cameras": alpaca_cases.alpaca_two_cameras,
         "alpaca_access": alpaca_cases.alpaca_access,
         "ring_writes": tool_cases.ring_writes,
         "datagram_faults": capture_fault_cases.datagram_faults,
         "camera_away": capture_fault_cases.camera_away,
         # The live view and the Alpaca server with the camera gone away and back.
         "view_camera_away": server_away_cases.view_camera_away,
         "alpaca_camera_away": server_away_cases.alpaca_camera_away}
WITHOUT_CAMERA = {"bad_input"}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    for option in ("--lunvex", "--camsim", "--frame-check"):
        parser.add_argument(option, required=True)
    parser.add_argument("--budget", type=int, default=600)
    paths = parser.parse_args()
    paths.faulty_camera = paths.camsim  # the cases use no fault plan
    return h.run_case(paths.case, CASES[paths.case], paths, paths.budget,
                      needs_namespaces=paths.case not in WITHOUT_CAMERA)


if __name__ == "__main__":
    sys.exit(main())
