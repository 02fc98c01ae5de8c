"""The shell blocks of the project's Markdown pages, split into the commands a reader types,
with what the pages say about running them.

A page says it in HTML comments on the lines right before a fenced block (invisible when the
page is rendered). Every comment there must be one of these, or the page is refused:

    <!-- not run: REASON -->                  the whole block is not run here
    <!-- not run "TEXT": REASON -->           nor the commands of the block that hold TEXT
    <!-- exits N "TEXT": REASON -->           the command holding TEXT ends with status N
    <!-- ctrl-c after S s "TEXT" -->          the command holding TEXT runs until the reader
                                              presses Ctrl-C, here after S seconds (status 130)
    <!-- file NAME -->                        the block (of any language) is the file NAME that
                                              later blocks use, in the reader's working folder

Each TEXT must be found in a command of its block, so that a marker cannot outlive the command
it was written for. Blocks in `console` form give commands after "$ " and, on the lines that
follow, what the command prints; those lines must appear in its output in that order.
"""

import re
import subprocess
from dataclasses import dataclass, field
from typing import List, Optional

SHELL_LANGUAGES = {"sh", "bash", "shell", "console"}
FENCE = re.compile(r"^(```+|~~~+)\s*([\w+-]*)")
COMMENT = re.compile(r"^\s*<!--(.*?)-->\s*$")
MARKERS = [
    ("not_run", re.compile(r'not run(?: "(?P<text>[^"]+)")?:\s*(?P<reason>\S.*)')),
    ("exits", re.compile(r'exits (?P<status>\d+) "(?P<text>[^"]+)":\s*(?P<reason>\S.*)')),
    ("ctrl_c", re.compile(r'ctrl-c after (?P<seconds>\d+(?:\.\d+)?) s "(?P<text>[^"]+)"')),
    ("file", re.compile(r"file (?P<name>[\w.-]+)")),
]


class PageError(Exception):
    """A page whose markers cannot be followed: the message names the page and line."""


@dataclass
class Command:
    text: str
    line: int  # in the page
    expected_output: List[str] = field(default_factory=list)
    not_run: Optional[str] = None  # the reason
    status: int = 0
    interrupt_after: Optional[float] = None


@dataclass
class Block:
    page: str
    line: int  # of the opening fence
    language: str
    text: str
    not_run: Optional[str] = None
    file_name: Optional[str] = None
    commands: List[Command] = field(default_factory=list)

    @property
    def where(self):
        return f"{self.page}:{self.line}"


def _is_complete(text):
    """Whether bash reads `text` as whole commands (a loop or a quote left open is not)."""
    result = subprocess.run(["bash", "-n"], input=text, capture_output=True, text=True,
                            timeout=30)
    return result.returncode == 0


def _commands_of_script(text, first_line):
    """Each command as typed at a prompt: a line, or the lines up to where bash sees the
    command complete (continued lines, loops, here-documents)."""
    commands, pending, start = [], [], 0
    for number, line in enumerate(text.split("\n"), first_line):
        if not pending and (not line.strip() or line.lstrip().startswith("#")):
            continue
        if not pending:
            start = number
        pending.append(line)
        joined = "\n".join(pending)
        if not joined.endswith("\\") and _is_complete(joined + "\n"):
            commands.append(Command(joined, start))
            pending = []
    if pending:
        raise PageError(f"line {start}: the command never ends: {pending[0]!r}")
    return commands


def _commands_of_console(text, first_line):
    """`$ command` lines, continued with `> ` lines, each followed by its printed lines."""
    commands = []
    for number, line in enumerate(text.split("\n"), first_line):
        if line.startswith("$ "):
            commands.append(Command(line[2:], number))
        elif line.startswith("> ") and commands and not commands[-1].expected_output:
            commands[-1].text += "\n" + line[2:]
        elif commands and line.strip():
            commands[-1].expected_output.append(line.rstrip())
    return commands


def _parse_marker(comment):
    for kind, pattern in MARKERS:
        match = pattern.fullmatch(comment.strip())
        if match:
            return kind, match.groupdict()
    return None


def _apply(block, kind, fields, at):
    if kind == "file":
        block.file_name = fields["name"]
        return
    if kind == "not_run" and fields["text"] is None:
        block.not_run = fields["reason"]
        return
    chosen = [c for c in block.commands if fields["text"] in c.text]
    if not chosen:
        raise PageError(f"{block.page}:{at}: no command of the block at line {block.line} "
                        f"holds {fields['text']!r}")
    for command in chosen:
        if kind == "not_run":
            command.not_run = fields["reason"]
        elif kind == "exits":
            command.status = int(fields["status"])
        else:
            command.interrupt_after = float(fields["seconds"])
            command.status = 130


def read_page(path, name):
    """The fenced blocks of the page at `path` (called `name` in messages), shell blocks split
    into commands, with their markers applied."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks, comments, number = [], [], 0
    while number < len(lines):
        line = lines[number]
        fence = FENCE.match(line)
        comment = COMMENT.match(line)
        if comment:
            comments.append((number + 1, comment.group(1)))
            number += 1
            continue
        if not fence:
            comments = []
            number += 1
            continue
        end = number + 1
        while end < len(lines) and not lines[end].startswith(fence.group(1)):
            end += 1
        if end == len(lines):
            raise PageError(f"{name}:{number + 1}: the block is never closed")
        block = Block(name, number + 1, fence.group(2).lower(), "\n".join(lines[number + 1:end]))
        if block.language in SHELL_LANGUAGES:
            split = _commands_of_console if block.language == "console" else _commands_of_script
            try:
                block.commands = split(block.text, number + 2)
            except PageError as problem:
                raise PageError(f"{name}: {problem}") from None
        for at, text in comments:
            marker = _parse_marker(text)
            if marker is None:
                raise PageError(f"{name}:{at}: {text.strip()!r} is no marker this test knows")
            _apply(block, *marker, at)
        blocks.append(block)
        comments = []
        number = end + 1
    return blocks
