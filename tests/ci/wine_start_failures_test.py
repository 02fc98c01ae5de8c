#!/usr/bin/python3
"""scripts/wine_start_failures.py, which decides which failed tests of the Windows stage run once
more: only a process that ended at once without a line of output. The report comes from a real
ctest run, so that a change in what ctest writes shows here and not as reruns that hide faults."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "wine_start_failures.py"

# name: shell command, as the tests of the stage would end.
TESTS = {
    "ended_before_it_ran": "exit 3",
    "failed_in_its_own_code": "echo 'Running main() from gtest_main.cc'; exit 1",
    "crashed_after_a_line": "echo started >&2; kill -SEGV $$",
    "passed": "true",
    "passed_silently": "exit 0",
}


def verdicts(report):
    result = subprocess.run([sys.executable, "-B", str(SCRIPT), str(report)], check=True,
                            capture_output=True, text=True)
    return sorted(tuple(line.split(" ", 1)) for line in result.stdout.splitlines())


class FromCtestsOwnReport(unittest.TestCase):
    def test_only_the_silent_start_is_taken_for_wine(self):
        with tempfile.TemporaryDirectory() as folder:
            folder = pathlib.Path(folder)
            (folder / "CTestTestfile.cmake").write_text("".join(
                f'add_test({name} /bin/sh -c "{command}")\n' for name, command in TESTS.items()))
            report = folder / "report.xml"
            subprocess.run(["ctest", "--test-dir", str(folder), "--output-junit", str(report)],
                           capture_output=True, check=False)
            self.assertEqual(verdicts(report), [
                ("fail", "crashed_after_a_line"),
                ("fail", "failed_in_its_own_code"),
                ("start", "ended_before_it_ran"),
            ])


class TimeBound(unittest.TestCase):
    def test_a_silent_test_that_ran_for_long_is_its_own_failure(self):
        cases = [("0.2", "start"), ("9.9", "start"), ("10.0", "fail"), ("300", "fail")]
        with tempfile.TemporaryDirectory() as folder:
            report = pathlib.Path(folder) / "report.xml"
            report.write_text("<testsuite>" + "".join(
                f'<testcase name="t{seconds}" time="{seconds}" status="fail">'
                '<failure message="Failed"/><system-out/></testcase>'
                for seconds, _ in cases) + "</testsuite>")
            self.assertEqual(verdicts(report),
                             sorted((kind, f"t{seconds}") for seconds, kind in cases))


if __name__ == "__main__":
    unittest.main()
