#!/usr/bin/python3
"""scripts/check_architecture_page.py on a small tree of its own: a page true to the tree
passes, and a stale drawing, a layer missing from its table and a folder missing from the
layout table, or named there but gone, each fail and are named."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_architecture_page.py"

LAYERS = """lunvex_layer(command USES protocol platform)
lunvex_layer(exports USES command)
"""

PAGE = """# Architecture

<!-- drawn by scripts/check_architecture_page.py --write -->

```text
tier 2  exports/  ──> command/
tier 1  command/  ──> protocol/ platform/
tier 0  platform/ uses no other layer
        protocol/ uses no other layer
```

| layer | what it holds |
| --- | --- |
| `exports/` | e |
| `command/` | c |
| `platform/` | p |
| `protocol/` | p |

## Layout

| folder | what it holds |
| --- | --- |
| `LunvexClient/src/command/` | x |
| `LunvexClient/src/exports/` | x |
| `LunvexClient/src/platform/` | x |
| `LunvexClient/src/protocol/` | x |
| `docs/` | x |
| `tests/unit/` | x |
| `tools/lunvex/` | x |
"""

FOLDERS = ["LunvexClient/src/command", "LunvexClient/src/exports", "LunvexClient/src/platform",
           "LunvexClient/src/protocol", "tests/unit", "tools/lunvex", "docs", ".git", "build-x"]


def run_check(page=PAGE, layers=LAYERS, folders=FOLDERS, write=False):
    """The check's status, its errors and the page afterwards, on a tree of `folders`."""
    with tempfile.TemporaryDirectory() as top:
        for folder in folders:
            pathlib.Path(top, folder).mkdir(parents=True, exist_ok=True)
        pathlib.Path(top, "LunvexClient", "CMakeLists.txt").write_text(layers)
        page_path = pathlib.Path(top, "docs", "architecture.md")
        page_path.write_text(page)
        command = [sys.executable, str(CHECK)] + (["--write"] if write else []) + [top]
        done = subprocess.run(command, capture_output=True, text=True, timeout=60)
        return done.returncode, done.stderr, page_path.read_text()


class CheckArchitecturePage(unittest.TestCase):
    def test_a_page_true_to_the_tree_passes(self):
        status, errors, _ = run_check()
        self.assertEqual((status, errors), (0, ""))

    def test_a_stale_drawing_fails_and_write_draws_it_anew(self):
        layers = LAYERS + "lunvex_layer(files USES command)\n"
        page = PAGE.replace("| `command/` | c |", "| `command/` | c |\n| `files/` | f |")
        page = page.replace("| `tests/unit/`", "| `LunvexClient/src/files/` | x |\n| `tests/unit/`")
        folders = FOLDERS + ["LunvexClient/src/files"]
        status, errors, _ = run_check(page, layers, folders)
        self.assertEqual(status, 1)
        self.assertIn("docs/architecture.md:6: the drawing of the layers is not the one", errors)
        self.assertIn("tier 2  exports/  ──> command/\n        files/    ──> command/", errors)
        status, errors, written = run_check(page, layers, folders, write=True)
        self.assertEqual((status, errors), (0, ""))
        self.assertIn("        files/    ──> command/\ntier 1", written)
        self.assertEqual(run_check(written, layers, folders)[:2], (0, ""))

    def test_tables_that_drift_from_the_tree_are_named(self):
        cases = [
            ("a layer missing from its table", PAGE.replace("| `command/` | c |\n", ""),
             FOLDERS, "the table of layers does not name command/"),
            ("a folder of a listed place missing", PAGE, FOLDERS + ["tests/indi"],
             "the layout table does not name tests/indi/"),
            ("a top folder missing", PAGE, FOLDERS + ["fuzz"],
             "the layout table does not name fuzz/"),
            ("a folder named but gone", PAGE, [f for f in FOLDERS if f != "tools/lunvex"],
             "the layout table names tools/lunvex/, which does not exist"),
        ]
        for what, page, folders, expected in cases:
            with self.subTest(what):
                status, errors, _ = run_check(page, folders=folders)
                self.assertEqual(status, 1, errors)
                self.assertIn(expected, errors)


if __name__ == "__main__":
    unittest.main()
