#!/usr/bin/python3
"""Fails when an export of the public header is defined without the C boundary's guard.

Every definition must be a function-try-block whose handler catches everything, and the
handler of a status-returning export must take its status from lunvex::boundary, so that an
exception thrown anywhere below never reaches a C caller. Also fails when a declared export has
no definition in the sources, which would let a renamed export slip past the check.

Usage: check_export_guards.py <source folder> <header> [<header> ...]
"""
import pathlib
import re
import sys

DECLARATION = re.compile(r"LUNVEX_API\s+[^;{()]*?\b((?:is_)?lunvex_\w+)\s*\(")


def strip_comments_and_literals(text):
    """The text with comments, strings and characters blanked, offsets unchanged."""
    pattern = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
    return pattern.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def closing(text, opening, open_char, close_char):
    depth = 0
    for index in range(opening, len(text)):
        if text[index] == open_char:
            depth += 1
        elif text[index] == close_char:
            depth -= 1
            if depth == 0:
                return index
    raise ValueError("unbalanced " + open_char)


def definitions(text):
    """(name, returns a status, text after the parameter list, text after the body)."""
    for match in DECLARATION.finditer(text):
        parameters_end = closing(text, match.end() - 1, "(", ")")
        after_parameters = text[parameters_end + 1:]
        head = re.match(r"\s*(try\s*)?\{", after_parameters)
        if head is None:
            continue  # a declaration, not a definition
        body_start = parameters_end + 1 + head.end() - 1
        body_end = closing(text, body_start, "{", "}")
        returns_status = "int32_t" in text[match.start():match.start(1)]
        yield match.group(1), returns_status, head.group(1) is not None, text[body_end + 1:]


def problems(headers, source_folder):
    declared = set()
    for header in headers:
        declared |= set(DECLARATION.findall(strip_comments_and_literals(header.read_text())))
    found = set()
    for source in sorted(source_folder.rglob("*.cpp")):
        text = strip_comments_and_literals(source.read_text())
        for name, returns_status, guarded, after in definitions(text):
            if name not in declared:
                continue
            found.add(name)
            handler = re.match(r"\s*catch\s*\(\s*\.\.\.\s*\)\s*\{", after)
            if not guarded or handler is None:
                yield f"{source}: {name} is not a function-try-block with catch (...)"
                continue
            handler_end = closing(after, handler.end() - 1, "{", "}")
            handler_body = after[handler.end():handler_end]
            if returns_status and "lunvex::boundary::status_of_exception(" not in handler_body:
                yield f"{source}: {name} does not take its status from the boundary guard"
    for name in sorted(declared - found):
        yield f"{name} is declared but no definition was found under {source_folder}"


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__.strip().splitlines()[-1])
    found = list(problems([pathlib.Path(h) for h in sys.argv[2:]], pathlib.Path(sys.argv[1])))
    for problem in found:
        print(problem, file=sys.stderr)
    if found:
        sys.exit(1)
    print("every export is guarded")


if __name__ == "__main__":
    main()
