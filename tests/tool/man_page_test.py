#!/usr/bin/env python3
"""The manual page made from lunvex --help: man_page_test.py LUNVEX PAGE. groff reads it
without a warning, and it has a section for every subcommand the program lists, holding every
option and positional of that subcommand's --help, and the exit status. Exit 0 when so."""

import re
import subprocess
import sys


def fail(message):
    print(message)
    sys.exit(1)


def main():
    lunvex, page = sys.argv[1:3]
    with open(page, encoding="utf-8") as f:
        source = f.read()
    warnings = subprocess.run(["groff", "-man", "-ww", "-z", page], capture_output=True,
                              text=True)
    if warnings.returncode != 0 or warnings.stderr:
        fail(f"groff on {page}: {warnings.returncode} {warnings.stderr}")
    main_help = subprocess.run([lunvex, "--help"], capture_output=True, text=True).stdout
    listing = main_help.split("Subcommands:\n", 1)[1].split("\n\n", 1)[0]
    names = [line.split()[0] for line in listing.splitlines() if line.startswith("  ")]
    if len(names) < 12:
        fail(f"subcommands read from --help: {names}")
    sections = re.split(r'^\.SS "lunvex ([\w-]+)"$', source, flags=re.M)
    found = dict(zip(sections[1::2], sections[2::2]))
    for name in names:
        if name not in found:
            fail(f"no section for lunvex {name}")
        sub_help = subprocess.run([lunvex, name, "--help"], capture_output=True, text=True).stdout
        words = set(re.findall(r"^  (?:-\w,)?(--[\w-]+|[a-z]\w*)\b", sub_help, re.M))
        for word in words - {"--help"}:
            term = r"^\\fB(?:\\-\w,)?" + re.escape(word.replace("-", "\\-")) + r"[ \\]"
            if not re.search(term, found[name], re.M):
                fail(f"lunvex {name}: {word} is not in its section")
    if not re.search(r"^\.SH \"?EXIT STATUS\"?\n.*5 doctor found something that blocks line "
                     r"rate", source, re.M):
        fail("no EXIT STATUS section with the exit codes")
    print(f"{page}: {len(names)} subcommands, each with its options")


if __name__ == "__main__":
    main()
