#!/usr/bin/python3
"""Keeps docs/architecture.md true to the tree: its drawing of the library's layers is made from
the lunvex_layer() calls of LunvexClient/CMakeLists.txt (the ones the build and
scripts/check_layers.py follow), and its layout table names every folder it should and no
folder that is gone.

Usage: check_architecture_page.py [--write] [<repository top>]
  Without --write, fails (status 1) naming what is stale; with it, draws the layers anew.
"""
import pathlib
import re
import sys

from check_layers import LAYER_CALL

PAGE = pathlib.Path("docs", "architecture.md")
# The drawing is the first text block after this line of the page.
DRAWING_MARK = "<!-- drawn by scripts/check_architecture_page.py --write -->"
# The folders whose every subfolder the layout table must name (the top as well).
LISTED_WITHIN = ("LunvexClient/src", "tests", "tools")
LAYOUT_HEADING = "\n## Layout\n"  # the layers' table comes before it, the layout table after
TABLE_ROW = re.compile(r"^\| `([^`]+)/` \|", re.M)


def read_uses(top):
    """Each layer from the bottom up with the layers it names, as the build sets them down; a
    folder of LunvexClient/src/ without a call is at the bottom and uses none."""
    text = (top / "LunvexClient" / "CMakeLists.txt").read_text()
    calls = [(name, uses.split()) for name, uses in LAYER_CALL.findall(text)]
    called = {name for name, _ in calls}
    src = top / "LunvexClient" / "src"
    bottom = sorted(p.name for p in src.iterdir() if p.is_dir() and p.name not in called)
    return [(name, []) for name in bottom] + calls


def draw(uses):
    """The layers in tiers: a layer's tier is one above the highest tier it uses."""
    tier = {}
    for name, used in uses:
        tier[name] = 1 + max((tier[u] for u in used if u in tier), default=-1)
    width = max(len(name) for name, _ in uses) + 1
    lines = []
    for level in range(max(tier.values()), -1, -1):
        names = [(name, used) for name, used in uses if tier[name] == level]
        for i, (name, used) in enumerate(names):
            label = f"tier {level}" if i == 0 else ""
            reach = ("──> " + " ".join(f"{u}/" for u in used)) if used else "uses no other layer"
            lines.append(f"{label:<7} {name + '/':<{width}} {reach}".rstrip())
    return "\n".join(lines)


def drawing_span(lines):
    """The first and last line of the drawing's text (between its fences), or None."""
    try:
        start = lines.index(DRAWING_MARK)
    except ValueError:
        return None
    fence = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("```")), None)
    if fence is None:
        return None
    end = next((i for i in range(fence + 1, len(lines)) if lines[i].startswith("```")), None)
    return None if end is None else (fence + 1, end)


def layer_table_problems(uses, text):
    """The table of layers after the drawing names each layer once and nothing else."""
    named = [n for n in TABLE_ROW.findall(text)]
    layers = [name for name, _ in uses]
    return [f"the table of layers names {n}/, which is no layer" for n in named
            if n not in layers] + [f"the table of layers does not name {n}/" for n in layers
                                   if n not in named]


def layout_problems(top, text):
    named = set(TABLE_ROW.findall(text))
    problems = [f"the layout table names {folder}/, which does not exist"
                for folder in sorted(named) if not (top / folder).is_dir()]
    wanted = [p.name for p in top.iterdir()
              if p.is_dir() and not p.name.startswith((".", "build"))]
    for within in LISTED_WITHIN:
        if (top / within).is_dir():
            wanted += [f"{within}/{p.name}" for p in (top / within).iterdir() if p.is_dir()]
    problems += [f"the layout table does not name {folder}/" for folder in sorted(wanted)
                 if folder not in named and not any(n.startswith(folder + "/") for n in named)]
    return problems


def main():
    arguments = sys.argv[1:]
    write = "--write" in arguments
    arguments = [a for a in arguments if a != "--write"]
    top = pathlib.Path(arguments[0] if arguments else pathlib.Path(__file__).parent / "..")
    top = top.resolve()
    page = top / PAGE
    lines = page.read_text().split("\n")
    span = drawing_span(lines)
    if span is None:
        print(f"{PAGE}: no text block after {DRAWING_MARK}", file=sys.stderr)
        return 1
    uses = read_uses(top)
    drawing = draw(uses)
    problems = []
    if "\n".join(lines[span[0]:span[1]]) != drawing:
        if write:
            lines[span[0]:span[1]] = drawing.split("\n")
            page.write_text("\n".join(lines))
        else:
            problems.append(f"{PAGE}:{span[0] + 1}: the drawing of the layers is not the one "
                            "LunvexClient/CMakeLists.txt sets down; this is (redraw it with "
                            f"scripts/check_architecture_page.py --write):\n{drawing}")
    text = page.read_text()
    layers_text, _, layout_text = text.partition(LAYOUT_HEADING)
    problems += [f"{PAGE}: {p}" for p in layer_table_problems(uses, layers_text) +
                 layout_problems(top, layout_text)]
    for problem in problems:
        print(problem, file=sys.stderr)
    if not problems:
        print(f"{PAGE}: the drawing of the layers and the layout table are true to the tree")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
