#!/usr/bin/python3
"""The soak's judgement (scripts/soak.py) on samples and summaries made here: a leak or a slow
growth fails, the connect and the shutdown around the steady state do not, and a frame that is
not accounted for is named."""
import pathlib
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "scripts"))
import soak  # noqa: E402


def samples(minutes=10, rss=lambda t: 2_898_000, fds=lambda t: 9, threads=lambda t: 10):
    """A sample every 10 s: a connect (no frames yet, few threads), then 10 frames a second,
    then a shutdown (frames no longer rising, writer threads gone, memory given back)."""
    rows = [{"t_s": 0, "rss_kib": 1848, "fds": 3, "threads": 1, "frames_completed": 0},
            {"t_s": 5, "rss_kib": 1_924_208, "fds": 9, "threads": 6, "frames_completed": 0}]
    for t in range(10, minutes * 60 + 1, 10):
        rows.append({"t_s": t, "rss_kib": rss(t), "fds": fds(t), "threads": threads(t),
                     "frames_completed": 10 * t})
    rows.append({"t_s": minutes * 60 + 10, "rss_kib": 2_881_600, "fds": 9, "threads": 6,
                 "frames_completed": 10 * minutes * 60 + 3})
    rows.append({"t_s": minutes * 60 + 20, "rss_kib": 2_881_600, "fds": 9, "threads": 6,
                 "frames_completed": 10 * minutes * 60 + 3})
    return rows


class Resources(unittest.TestCase):
    def flat(self, rows):
        return {name: flat for name, _, _, _, flat in soak.judge_resources(rows, 60, 0.02)}

    def test_steady_state_with_its_start_and_end_is_flat(self):
        wobble = samples(rss=lambda t: 2_898_000 + (t % 30) * 100)  # 0.1 % up and down
        self.assertEqual(self.flat(wobble), {"rss_kib": True, "fds": True, "threads": True})

    def test_growth_after_the_first_minute_fails(self):
        cases = [("a file descriptor leaked at minute 7", "fds",
                  dict(fds=lambda t: 9 if t < 420 else 10)),
                 ("memory growing 3 % over the run", "rss_kib",
                  dict(rss=lambda t: int(2_898_000 * (1 + 0.03 * t / 600)))),
                 ("a thread started and never ended", "threads",
                  dict(threads=lambda t: 10 if t < 300 else 11)),
                 ("memory shrinking 5 % (a pool given back mid-run)", "rss_kib",
                  dict(rss=lambda t: 2_898_000 if t < 300 else 2_753_100))]
        for what, resource, change in cases:
            with self.subTest(what):
                verdict = self.flat(samples(**change))
                self.assertFalse(verdict[resource])
                self.assertTrue(all(v for k, v in verdict.items() if k != resource))

    def test_growth_inside_the_first_minute_is_settling(self):
        rows = samples(rss=lambda t: 2_800_000 if t < 60 else 2_898_000)
        self.assertTrue(all(self.flat(rows).values()))

    def test_a_run_without_a_settled_sample_gives_no_verdict(self):
        self.assertEqual(soak.judge_resources(samples(minutes=1)[:5], 60, 0.02), [])


class Accounting(unittest.TestCase):
    GOOD = {"sent": 100, "written": 97, "broken": 1, "skipped": 2, "error": ""}
    RECORDS = {"written": 97, "broken": 1, "skipped": 2}

    def test_every_frame_accounted(self):
        self.assertEqual(soak.account(self.GOOD, self.RECORDS, 97, []), [])

    def test_what_does_not_add_up_is_named(self):
        cases = [("a frame neither written, broken nor skipped", dict(summary={"sent": 101}),
                  "101 sent but 97 written"),
                 ("a written frame without its record", dict(records={"written": 96}),
                  "96 frame records written, summary 97"),
                 ("a skipped frame without its record", dict(records={"skipped": 0}),
                  "0 frame records skipped, summary 2"),
                 ("a file reported written that was never removed", dict(removed=96),
                  "96 files removed, 97 written"),
                 ("a partial file left behind", dict(leftovers=["610042_00098.fits.part"]),
                  "files left in the output folder"),
                 ("the capture ended on an error", dict(summary={"error": "went silent"}),
                  "ended with an error: went silent")]
        for what, change, expected in cases:
            with self.subTest(what):
                summary = {**self.GOOD, **change.get("summary", {})}
                records = {**self.RECORDS, **change.get("records", {})}
                problems = soak.account(summary, records, change.get("removed", 97),
                                        change.get("leftovers", []))
                self.assertEqual(len(problems), 1, problems)
                self.assertIn(expected, problems[0])


if __name__ == "__main__":
    unittest.main()
