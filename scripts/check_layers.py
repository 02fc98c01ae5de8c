#!/usr/bin/python3
"""Fails when the library's code reaches up a layer, or the simulator reaches into the library.

The layers and what each may use are read from the lunvex_layer() calls of
LunvexClient/CMakeLists.txt, the one place that sets them down: a folder of LunvexClient/src/
without such a call (protocol/, platform/) is at the bottom and uses no other layer. The check
fails, naming the file, the line and both layers, when
  - a file includes a header of a layer that its own layer does not use, directly or through
    the layers it names;
  - a file outside platform/ includes one of the platform's own files beneath its top-level
    headers (platform/linux/..., platform/common/...);
  - code outside exports/ calls an export of the public header, which would run the C boundary
    inside the library and reach up to the top layer;
  - the simulator includes anything of the library but protocol/ and the platform's top-level
    headers (a header of a system's native/ folder too), or takes a system's own handle from
    the platform through a native() accessor;
  - the library's headers, or the simulator's, include each other in a circle;
  - the Python package's modules (python/lunvex/) import each other in a circle, counting the
    imports inside functions and those for type checking only, each arrow named with its line;
  - given the built objects of the layers, one of them needs a symbol that only a layer it does
    not use defines (a function declared low but defined high, a call of an export).

Usage: check_layers.py [<repository top> [--objects LAYER=FILE;FILE... ...]]
  (default top: the repository this script is in; FILEs are object files or archives)
"""
import ast
import pathlib
import re
import subprocess
import sys

LAYER_CALL = re.compile(r"^[ \t]*lunvex_layer\((\w+)\s+USES\s+([\w\s]+?)\)", re.M)
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]+"([^"]+)"', re.M)
DECLARATION = re.compile(r"LUNVEX_API\s+[^;{()]*?\b((?:is_)?lunvex_\w+)\s*\(")
SOURCE_SUFFIXES = {".hpp", ".cpp", ".h", ".c"}


def blank_comments_and_strings(text):
    """The text with comments and literals blanked, line numbers unchanged; includes kept."""
    pattern = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
    return pattern.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def read_layers(top, src):
    """The layers from the bottom up and, for each, the set of layers it may include."""
    text = (top / "LunvexClient" / "CMakeLists.txt").read_text()
    calls = [(name, uses.split()) for name, uses in LAYER_CALL.findall(text)]
    called = {name for name, _ in calls}
    bottom = sorted(p.name for p in src.iterdir() if p.is_dir() and p.name not in called)
    order = bottom + [name for name, _ in calls]
    reach = {name: {name} for name in bottom}
    problems = []
    for name, uses in calls:
        reach[name] = {name}
        for used in uses:
            if used not in reach:
                problems.append(f"LunvexClient/CMakeLists.txt: layer {name} uses {used}, "
                                "which is not a layer below it")
                continue
            reach[name] |= reach[used]
    return order, reach, problems


def sources(folder):
    return sorted(p for p in folder.rglob("*") if p.suffix in SOURCE_SUFFIXES and p.is_file())


def resolve(src, path, name):
    """The library file that `#include "name"` in `path` names, or None for another header."""
    beside = (path.parent / name).resolve()
    if beside.is_file():
        return beside
    rooted = src / name
    if "/" in name and rooted.is_file():
        return rooted.resolve()
    return None


def layer_of(src, path):
    try:
        return path.relative_to(src).parts[0]
    except ValueError:
        return None


def is_platform_inside(src, target):
    parts = target.relative_to(src).parts
    return parts[0] == "platform" and len(parts) > 2


def check_library(top, src, reach, exports):
    problems, graph = [], {}
    for path in sources(src):
        layer = layer_of(src, path)
        rel = path.relative_to(top)
        raw = path.read_text()
        text = blank_comments_and_strings(raw)
        graph[path] = set()
        for match in INCLUDE.finditer(raw):
            line = line_of(raw, match.start())
            target = resolve(src, path, match.group(1))
            if target is None or layer_of(src, target) is None:
                continue
            graph[path].add(target)
            used = layer_of(src, target)
            if used not in reach[layer]:
                allowed = ", ".join(sorted(reach[layer] - {layer})) or "no other layer"
                problems.append(f"{rel}:{line}: layer {layer} includes {match.group(1)} of "
                                f"layer {used}, which is not below it ({layer} uses {allowed})")
            elif used != layer and is_platform_inside(src, target):
                problems.append(f"{rel}:{line}: layer {layer} includes {match.group(1)}, "
                                "inside layer platform; use its top-level headers")
        if layer == "exports":
            continue
        for match in re.finditer(r"\b(" + "|".join(exports) + r")\s*\(", text):
            problems.append(f"{rel}:{line_of(text, match.start())}: layer {layer} calls the "
                            f"export {match.group(1)} of layer exports, which is above it")
    return problems, graph


NATIVE_CALL = re.compile(r"(?:\.|->)\s*native\s*\(\s*\)")


def native_headers(src):
    """The names of the headers in the platform's per-system native/ folders."""
    return {p.name for p in (src / "platform").glob("*/native/*") if p.suffix in SOURCE_SUFFIXES}


def check_simulator(top, src, simulator):
    """The simulator's reaches into the library, and its own include graph."""
    problems, graph = [], {}
    roots = [simulator / "include", simulator / "src", simulator / "tools"]
    native = native_headers(src)
    for path in sources(simulator):
        raw = path.read_text()
        text = blank_comments_and_strings(raw)
        for match in NATIVE_CALL.finditer(text):
            problems.append(f"{path.relative_to(top)}:{line_of(text, match.start())}: the "
                            "simulator calls native() of the platform, a system's own handle; "
                            "what it needs of the system belongs in the platform's top-level "
                            "headers")
        graph[path] = set()
        for match in INCLUDE.finditer(raw):
            name = match.group(1)
            own = [c.resolve() for c in [path.parent / name] + [r / name for r in roots]]
            own = [c for c in own if c.is_file() and layer_of(src, c) is None]
            if own:
                graph[path].add(own[0])  # the simulator's own header
                continue
            if name in native:
                problems.append(f"{path.relative_to(top)}:{line_of(raw, match.start())}: the "
                                f"simulator includes {name}, a native header of the platform; "
                                "it may use only protocol/ and the platform's top-level headers")
                continue
            if resolve(src, path, name) is None and "LunvexClient/src" not in name:
                continue
            parts = pathlib.PurePosixPath(name).parts
            public = (parts[0] == "protocol" and len(parts) == 2) or (
                parts[0] == "platform" and len(parts) == 2)
            if not public:
                problems.append(f"{path.relative_to(top)}:{line_of(raw, match.start())}: the "
                                f"simulator includes {name}; it may use only protocol/ and the "
                                "platform's top-level headers")
    return problems, graph


def circles(graph):
    """Every strongly connected group of more than one file (or a file including itself)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(node):
        # Iterative, so that a long chain of headers cannot exhaust Python's recursion limit.
        work = [(node, iter(sorted(graph.get(node, ()))))]
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        while work:
            current, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph.get(child, ())))))
                elif child in on_stack:
                    low[current] = min(low[current], index[child])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[current])
            if low[current] == index[current]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == current:
                        break
                if len(group) > 1 or current in graph.get(current, ()):
                    found.append(sorted(group))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return found


def python_imports(package):
    """For each module of the package (a folder of .py files), the modules of the package it
    imports, with the line of each arrow: `from . import x` names module x where x.py exists,
    else the package's __init__."""
    modules = {p.stem: p for p in sorted(package.glob("*.py"))}
    arrows = {}
    for name, path in modules.items():
        arrows[name] = {}
        for node in ast.walk(ast.parse(path.read_text(), str(path))):
            targets = []
            if isinstance(node, ast.ImportFrom):
                # `from . import x`, `from .m import x` and the same from the package's name
                inner = node.module or ""
                if node.level == 0:
                    parts = inner.split(".")
                    inner = ".".join(parts[1:]) if parts[0] == package.name else None
                elif node.level != 1:
                    inner = None
                if inner:
                    targets = [inner.split(".")[0]]
                elif inner is not None:
                    targets = [a.name if a.name in modules else "__init__" for a in node.names]
            elif isinstance(node, ast.Import):
                targets = [a.name.split(".")[1] if "." in a.name else "__init__"
                           for a in node.names if a.name.split(".")[0] == package.name]
            for target in targets:
                if target in modules and target != name:
                    arrows[name].setdefault(target, node.lineno)
    return arrows


def check_python(top, package):
    """Every import circle among the package's modules, with each arrow's file and line."""
    if not package.is_dir():
        return [], 0
    arrows = python_imports(package)
    problems = []
    for group in circles({name: set(targets) for name, targets in arrows.items()}):
        members = set(group)
        steps = [f"{(package / (name + '.py')).relative_to(top)}:{line} imports {target}"
                 for name in group for target, line in sorted(arrows[name].items())
                 if target in members]
        problems.append("import circle among " + ", ".join(group) + ": " + "; ".join(steps))
    return problems, len(arrows)


def read_symbols(files):
    """For each file, the symbols it defines and the ones it needs, as nm reports them."""
    listing = subprocess.run(["nm", "-P", "-A", *files], capture_output=True, text=True,
                             check=True, timeout=300).stdout
    defined, needed = {}, {}
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) < 3:
            continue
        owner, name, kind = fields[0].rstrip(":"), fields[1], fields[2]
        if kind == "U":
            needed.setdefault(owner, set()).add(name)
        elif kind.isupper() or kind == "u":
            defined.setdefault(owner, set()).add(name)
    return defined, needed


def demangled(names):
    text = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True,
                          check=True, timeout=60).stdout
    return dict(zip(names, text.splitlines()))


def check_objects(objects, reach):
    """Every symbol a layer's objects need and only layers it does not use define."""
    layer_of_file = {f: layer for layer, files in objects.items() for f in files}
    defined, needed = read_symbols(sorted(layer_of_file))
    where = {}
    for owner, names in defined.items():
        layer = layer_of_file.get(owner.split("[")[0])
        for name in names:
            where.setdefault(name, set()).add(layer)
    found = []
    for owner, names in sorted(needed.items()):
        layer = layer_of_file.get(owner.split("[")[0])
        for name in sorted(names):
            layers = where.get(name)
            if layers and not layers & reach[layer]:
                found.append((owner, layer, name, sorted(layers)))
    readable = demangled([name for _, _, name, _ in found]) if found else {}
    return [f"{owner.split('.dir/')[-1].removesuffix('.o')}: layer {layer} needs "
            f"{readable[name]}, defined only in layer {', '.join(layers)}, which is not below it"
            for owner, layer, name, layers in found]


def parse_objects(arguments):
    objects = {}
    for argument in arguments:
        layer, _, files = argument.partition("=")
        objects.setdefault(layer, []).extend(f for f in files.split(";") if f)
    return objects


def main():
    arguments = sys.argv[1:]
    objects = parse_objects(arguments[arguments.index("--objects") + 1:]
                            if "--objects" in arguments else [])
    arguments = arguments[:arguments.index("--objects")] if "--objects" in arguments else arguments
    top = pathlib.Path(arguments[0] if arguments else pathlib.Path(__file__).parent / "..")
    top = top.resolve()
    src = top / "LunvexClient" / "src"
    header = (top / "LunvexClient" / "include" / "LunvexClient.h").read_text()
    exports = sorted(set(DECLARATION.findall(blank_comments_and_strings(header))))
    if not exports:
        print("check_layers.py: no export found in LunvexClient.h", file=sys.stderr)
        return 2
    order, reach, problems = read_layers(top, src)
    library_problems, graph = check_library(top, src, reach, exports)
    problems += library_problems
    simulator_problems, simulator_graph = check_simulator(top, src, top / "simulator")
    problems += simulator_problems
    unknown = sorted(set(objects) - set(reach))
    problems += [f"--objects names {layer}, which is not a layer" for layer in unknown]
    if objects and not unknown:
        problems += check_objects(objects, reach)
    for group in circles(graph) + circles(simulator_graph):
        names = " -> ".join(str(p.relative_to(top)) for p in group + group[:1])
        problems.append(f"include circle: {names}")
    python_problems, modules = check_python(top, top / "python" / "lunvex")
    problems += python_problems
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"check_layers.py: {len(problems)} upward arrow(s); the layers, from the bottom: "
              + ", ".join(order), file=sys.stderr)
        return 1
    edges = sum(len(targets) for targets in graph.values())
    print(f"layers, from the bottom: {', '.join(order)}; {len(graph)} files, {edges} includes "
          "between them: none goes up, none circles, no export is called below exports/; the "
          f"simulator's {len(simulator_graph)} files reach only protocol/ and the platform's "
          "headers, and none circles"
          + (f"; the Python package's {modules} modules import in no circle" if modules else "")
          + (f"; the objects of {len(objects)} layers need nothing from above" if objects else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
