#!/usr/bin/env python3
"""Makes the manual page lunvex(1) from the program's own --help, so that the page says what
the program does: man_page.py LUNVEX HELP2MAN OUTPUT. help2man writes the page from the main
--help and --version; a section written here adds each subcommand's description, usage and
options from its --help, and the exit status from the footer the subcommands share."""

import os
import re
import subprocess
import sys
import tempfile

NAME = "find cameras, capture frames to files, and cool, watch, check and maintain them"


def help_of(lunvex, *subcommand):
    text = subprocess.run([lunvex, *subcommand, "--help"], capture_output=True, text=True,
                          check=True).stdout
    # CLI11 writes argv[0] as it was given: the page names the program, not the build folder.
    return text.replace(lunvex, "lunvex")


def roff(text):
    """Text as a line of roff: backslashes escaped, and no line starting as a request."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text[:1] in (".", "'") else text


def subcommands(main_help):
    listing = main_help.split("Subcommands:\n", 1)[1].split("\n\n", 1)[0]
    return [line.split()[0] for line in listing.splitlines() if line.startswith("  ")]


def split_help(text):
    """(description, usage, {section: [(names, description)]}, footer) of a CLI11 --help."""
    head, rest = text.split("\nUsage: ", 1)
    usage, rest = rest.split("\n", 1)
    blocks = rest.strip("\n").split("\n\n")
    footer = blocks.pop() if blocks and not blocks[-1].startswith(("Options:", "Positionals:")) \
        else ""
    # CLI11 pads the names to a column (where its own -h,--help ends); a longer name stands
    # alone and its description starts a line below, at that column.
    column = len(re.search(r"^  -h,--help +", text, re.M).group(0))
    sections = {}
    for block in blocks:
        title, *lines = block.splitlines()
        items = sections.setdefault(title.rstrip(":"), [])
        for line in lines:
            if items and line[:column].strip() == "":
                items[-1][1].append(line.strip())
            elif len(line) > column and line[column - 1] == " ":
                items.append((line[:column].strip(), [line[column:].strip()]))
            else:
                items.append((line.strip(), []))
    return head.strip(), usage.strip(), sections, footer.strip()


def command_section(lunvex):
    """The [COMMANDS] and [EXIT STATUS] sections for help2man's --include file."""
    lines = ["[COMMANDS]"]
    footer = ""
    for name in subcommands(help_of(lunvex)):
        description, usage, sections, footer = split_help(help_of(lunvex, name))
        lines += [f'.SS "lunvex {name}"', roff(description), ".PP", ".B " + roff(usage)]
        for title in ("Positionals", "Options"):
            for names, text in sections.get(title, []):
                if names.startswith("-h,--help"):
                    continue
                lines += [".TP", "\\fB" + roff(names) + "\\fR", roff(" ".join(text).strip())]
    lines += ["[EXIT STATUS]", roff(re.sub(r"^Exit status:\s*", "", footer))]
    return "\n".join(lines) + "\n"


def main():
    lunvex, help2man, output = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as folder:
        include = os.path.join(folder, "commands.h2m")
        with open(include, "w", encoding="utf-8") as f:
            f.write(command_section(lunvex))
        subprocess.run([help2man, "--no-info", "--section", "1", "--name", NAME,
                        "--include", include, "--output", output, lunvex], check=True)


if __name__ == "__main__":
    main()
