"""LunvexClient as a program outside this tree sees it: installed into a prefix (whose path has a
space in it) or unpacked from the Debian packages, a C and a C++ program built against it
through its CMake package and through pkg-config, and run against the installed lunvex-camsim
on loopback addresses of this test's own.

Usage: install_test.py STEP [options]; the steps are the functions named in STEPS below."""

import argparse
import ctypes
import glob
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

from netns_world import CheckFailed as Failed, check  # noqa: E402
from net_block import NetBlock  # noqa: E402

PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


def run(argv, timeout=600, env=None, cwd=None):
    result = subprocess.run(argv, capture_output=True, text=True, timeout=timeout, env=env,
                            cwd=cwd)
    if result.returncode != 0:
        raise Failed(f"{shlex.join(argv)} exited with {result.returncode}:\n"
                     f"{result.stdout[-4000:]}\n{result.stderr[-4000:]}")
    return result.stdout


def scratch(tag):
    # The space is on purpose: every path of a consumer build goes through it.
    return tempfile.mkdtemp(prefix=f"lunvex {tag} ")


class Layout:
    """Where the installed files go under a prefix (the build's GNUInstallDirs choices)."""

    def __init__(self, args, prefix):
        self.prefix = prefix
        self.lib = os.path.join(prefix, args.libdir)
        self.include = os.path.join(prefix, "include")
        self.bin = os.path.join(prefix, "bin")
        self.examples = os.path.join(prefix, args.libexecdir, "LunvexClient")
        self.major = args.major
        self.example_count = args.examples

    def version(self):
        with open(os.path.join(self.include, "lunvex_version.h")) as header:
            return re.search(r'LUNVEX_VERSION_STRING "([^"]+)"', header.read()).group(1)


def check_library_files(layout):
    real = f"libLunvexClient.so.{layout.version()}"
    soname = f"libLunvexClient.so.{layout.major}"
    check(os.path.isfile(os.path.join(layout.lib, real)), f"no {real} in {layout.lib}")
    check(os.readlink(os.path.join(layout.lib, soname)) == real, f"{soname} is not a link to {real}")
    check(os.readlink(os.path.join(layout.lib, "libLunvexClient.so")) == soname,
          "libLunvexClient.so is not a link to the SONAME")
    for header in ("LunvexClient.h", "LunvexClientExtensions.h", "lunvex_eeprom_guard.h",
                   "lunvex_version.h"):
        check(os.path.isfile(os.path.join(layout.include, header)), f"no installed {header}")
    package = os.path.join(layout.lib, "cmake", "LunvexClient")
    for name in ("LunvexClientConfig.cmake", "LunvexClientConfigVersion.cmake",
                 "LunvexClientTargets.cmake"):
        check(os.path.isfile(os.path.join(package, name)), f"no {name} in {package}")
    check(os.path.isfile(os.path.join(layout.lib, "pkgconfig", "LunvexClient.pc")), "no .pc file")


def check_tool_files(layout):
    for program in ("lunvex-camsim", "lunvex"):
        check(os.access(os.path.join(layout.bin, program), os.X_OK), f"no bin/{program}")
    for page in ("lunvex-camsim.1.gz", "lunvex.1.gz"):
        check(os.path.isfile(os.path.join(layout.prefix, "share", "man", "man1", page)),
              f"no share/man/man1/{page}")
    sample = os.path.join(layout.prefix, "share", "lunvex", "eeprom-sample.xml")
    check(os.path.isfile(sample), "no share/lunvex/eeprom-sample.xml")
    examples = sorted(os.path.basename(p) for p in glob.glob(os.path.join(layout.examples, "*")))
    check(len(examples) == layout.example_count and
          all(e.startswith("example_") for e in examples), f"examples installed: {examples}")
    check(not glob.glob(os.path.join(layout.bin, "example_*")), "examples on PATH")
    if not examples:
        return
    # Their RUNPATH leads to the library beside them, wherever the tree was put.
    soname = f"libLunvexClient.so.{layout.major}"
    resolved = run(["ldd", os.path.join(layout.examples, "example_connection")])
    found = re.search(rf"{re.escape(soname)} => (.*) \(0x", resolved)
    check(found is not None and os.path.realpath(found.group(1)) ==
          os.path.realpath(os.path.join(layout.lib, soname)),
          f"example_connection does not find the installed library:\n{resolved}")


def page_example(page):
    """The C program of the "Use it in your program" section of docs/building.md, as a user
    copies it."""
    with open(page) as text:
        section = text.read().split("## Use it in your program", 1)[1]
    match = re.search(r"```c\n(.*?)```", section, re.S)
    check(match is not None, f"the section of {page} shows no C program")
    return match.group(1)


def sanitizer_flags(args):
    # A library built with sanitizers needs their runtime first in the program that loads it.
    return [f"-fsanitize={args.sanitize}"] if args.sanitize else []


def consumer_sources(args, work):
    shutil.copytree(os.path.join(HERE, "consumer"), work)
    with open(os.path.join(work, "docs_example.c"), "w") as source:
        source.write(page_example(args.program_page))
    return work


def build_with_cmake(args, prefix_path, work):
    sources = consumer_sources(args, os.path.join(work, "cmake consumer"))
    build = os.path.join(work, "cmake build")
    run(["cmake", "-S", sources, "-B", build, f"-DCMAKE_PREFIX_PATH={prefix_path}",
         *[f"-DCMAKE_{kind}_FLAGS={' '.join(sanitizer_flags(args))}"
           for kind in ("C", "CXX", "EXE_LINKER")]])
    run(["cmake", "--build", build])
    return [os.path.join(build, "consumer_c"), os.path.join(build, "consumer_cxx")]


def build_with_pkg_config(args, layout, work):
    sources = consumer_sources(args, os.path.join(work, "pkg-config consumer"))
    env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(layout.lib, "pkgconfig"))
    check(run(["pkg-config", "--modversion", "LunvexClient"], env=env).strip() ==
          layout.version(), "pkg-config reports another version than the installed header")
    # The output escapes spaces for a shell (as a Makefile's recipe reads it); shlex does the same.
    flags = shlex.split(run(["pkg-config", "--cflags", "--libs", "LunvexClient"], env=env))
    strict = ["-pedantic-errors", "-Wall", "-Wextra", "-Werror"]
    programs = []
    for compiler, standard, source, name in (("cc", "-std=c99", "docs_example.c", "consumer_c"),
                                              ("c++", "-std=c++11", "consumer.cpp", "consumer_cxx")):
        output = os.path.join(sources, name)
        run([compiler, standard, *strict, *sanitizer_flags(args), os.path.join(sources, source),
             "-o", output, *flags])
        programs.append(output)
    return programs


def run_against_camsim(camsim, programs, lib):
    """Runs each program (arguments: camera and host address) against one lunvex-camsim."""
    block = NetBlock()
    data_home = tempfile.mkdtemp(prefix="lunvex-install-home-")
    env = dict(os.environ, XDG_DATA_HOME=data_home, LD_LIBRARY_PATH=lib)
    camera = subprocess.Popen(
        [camsim, "--camera-ip", block.camera(), "--host-ip", block.host(), "--console"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
        preexec_fn=lambda: _libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL))
    try:
        ready = camera.stdout.readline()  # the simulator prints it and flushes, or ends
        check("lunvex-camsim ready" in ready, f"lunvex-camsim did not start: {ready!r}")
        for program in programs:
            started = time.monotonic()
            result = subprocess.run([program, block.camera(), block.host()], env=env,
                                    capture_output=True, text=True, timeout=120)
            check(result.returncode == 0, f"{os.path.basename(program)} exited with "
                  f"{result.returncode}:\n{result.stdout}{result.stderr}")
            print(f"{os.path.basename(program)}: {result.stdout.strip()} "
                  f"({time.monotonic() - started:.1f} s)")
        camera.stdin.write("quit\n")
        camera.stdin.flush()
        check(camera.wait(30) == 0, "lunvex-camsim did not end cleanly on quit")
    finally:
        if camera.poll() is None:
            camera.kill()
            camera.wait(30)
        shutil.rmtree(data_home, ignore_errors=True)


def step_install(args):
    """Installs the build into the prefix that the consumer steps share."""
    shutil.rmtree(os.path.dirname(args.prefix), ignore_errors=True)
    run(["cmake", "--install", args.build, "--prefix", args.prefix])
    layout = Layout(args, args.prefix)
    check_library_files(layout)
    check_tool_files(layout)
    docs = os.path.join(args.prefix, "share", "doc", "LunvexClient")
    for doc in ("README.md", os.path.join("docs", "building.md"),
                os.path.join("docs", "images", "frame.png"),
                os.path.join("simulator", "README.md")) + PYTHON_DOCS:
        check(os.path.isfile(os.path.join(docs, doc)), f"no {doc} in {docs}")
    if not args.sanitize:  # Python cannot load a library that needs a sanitizer runtime
        check_python_package(args.prefix, layout)


def step_remove(args):
    shutil.rmtree(os.path.dirname(args.prefix), ignore_errors=True)


def step_find_package(args):
    layout = Layout(args, args.prefix)
    work = scratch("find_package")
    try:
        programs = build_with_cmake(args, args.prefix, work)
        run_against_camsim(os.path.join(layout.bin, "lunvex-camsim"), programs, layout.lib)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def step_pkg_config(args):
    layout = Layout(args, args.prefix)
    work = scratch("pkg-config")
    try:
        programs = build_with_pkg_config(args, layout, work)
        run_against_camsim(os.path.join(layout.bin, "lunvex-camsim"), programs, layout.lib)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def deb_field(deb, field):
    return run(["dpkg-deb", "--field", deb, field]).strip()


def step_debian(args):
    """Makes the Debian packages, checks what each holds and needs, unpacks them into a scratch
    root and uses them there as the installed prefix."""
    work = scratch("debian")
    try:
        out = os.path.join(work, "packages")
        run(["cpack", "-G", "DEB", "-B", out, "--config",
             os.path.join(args.build, "CPackConfig.cmake")])
        debs = {deb_field(p, "Package"): p for p in glob.glob(os.path.join(out, "*.deb"))}
        runtime = f"liblunvexclient{args.major}"
        check(sorted(debs) == sorted([runtime, "liblunvexclient-dev", "lunvex-tools",
                                      "python3-lunvex"] + (["indi-lunvex"] if args.indi else [])),
              f"packages made: {sorted(debs)}")
        version = deb_field(debs[runtime], "Version")
        upstream = version.split("-")[0]
        needs = {name: deb_field(deb, "Depends") for name, deb in debs.items()}
        for name, wanted in ((runtime, ("libxml2", "libmnl0", "libstdc++6")),
                             ("liblunvexclient-dev", (f"{runtime} (= {version})",)),
                             ("lunvex-tools", (f"{runtime} (= {version})", "libstdc++6") +
                              (("libtiff",) if args.examples else ())),
                             ("python3-lunvex", (f"{runtime} (>= {upstream})", "python3-numpy")),
                             ("indi-lunvex", (f"{runtime} (= {version})", "libindidriver"))):
            for package in wanted if name in debs else ():
                check(package in needs[name], f"{name} depends on {needs[name]!r}, not {package}")
        check("libindi" not in needs["lunvex-tools"],
              f"lunvex-tools needs INDI: {needs['lunvex-tools']!r}")
        shlibs = run(["dpkg-deb", "--info", debs[runtime], "shlibs"])
        check(f"libLunvexClient {args.major} {runtime} (>= {version})" in shlibs,
              f"the runtime package's shlibs: {shlibs!r}")
        check(run(["dpkg-deb", "--info", debs[runtime], "triggers"]).split() ==
              ["activate-noawait", "ldconfig"], "the runtime package renews no loader cache")
        contents = {name: package_files(deb) for name, deb in debs.items()}
        check(not any(f.endswith(".h") or f.endswith("libLunvexClient.so")
                      for f in contents[runtime]),
              f"development files in the runtime package:\n{contents[runtime]}")
        check_package_places(args, contents, upstream)
        check_lintian(debs)
        python_contents = package_files(debs["python3-lunvex"])
        for doc in PYTHON_DOCS:
            check(any(f.endswith("/" + doc) for f in python_contents),
                  f"no {doc} in python3-lunvex:\n{python_contents}")
        root = os.path.join(work, "root")
        for deb in debs.values():
            run(["dpkg-deb", "-x", deb, root])
        check_unstripped(root)
        layout = Layout(args, os.path.join(root, "usr"))
        check_library_files(layout)
        check_tool_files(layout)
        programs = build_with_cmake(args, layout.prefix, work)[:1]
        programs += build_with_pkg_config(args, layout, work)[1:]
        run_against_camsim(os.path.join(layout.bin, "lunvex-camsim"), programs, layout.lib)
        if not args.sanitize:  # Python cannot load a library that needs a sanitizer runtime
            check_python_package(layout.prefix, layout)
    finally:
        shutil.rmtree(work, ignore_errors=True)


# The Python package's manual and example, under the SDK's documentation folder.
PYTHON_DOCS = (os.path.join("python", "README.md"),
               os.path.join("python", "examples", "capture_to_fits.py"))


def package_files(deb):
    """The paths a package installs, "usr/..." without the leading "./"."""
    lines = run(["dpkg-deb", "--contents", deb]).splitlines()
    return [line.split()[5][2:] for line in lines if not line.startswith("d")]


def check_package_places(args, contents, upstream):
    """The library in Debian's multiarch folder, the INDI driver in its own package, every
    package with its copyright and changelog, nothing in Debian's own places of another kind."""
    multiarch = run(["gcc", "-print-multiarch"]).strip()
    check(args.libdir == f"lib/{multiarch}", f"the library folder is {args.libdir}")
    runtime = f"liblunvexclient{args.major}"
    library = f"usr/lib/{multiarch}/libLunvexClient.so.{upstream}"
    check(library in contents[runtime], f"no {library} in {runtime}: {contents[runtime]}")
    for name in ("liblunvexclient-dev", "python3-lunvex"):
        check(not any(f.startswith(f"usr/lib/{multiarch}/libLunvexClient.so.")
                      for f in contents[name]), f"the library in {name}")
    check("usr/lib/pkgconfig/LunvexClient.pc" not in contents["liblunvexclient-dev"] and
          f"usr/lib/{multiarch}/pkgconfig/LunvexClient.pc" in contents["liblunvexclient-dev"],
          f"the .pc file: {contents['liblunvexclient-dev']}")
    driver = "usr/bin/indi_lunvex_ccd"
    check(driver not in contents["lunvex-tools"], "the INDI driver in lunvex-tools")
    if args.indi:
        check(driver in contents["indi-lunvex"] and
              "usr/share/indi/indi_lunvex_ccd.xml" in contents["indi-lunvex"],
              f"indi-lunvex holds {contents['indi-lunvex']}")
    for name, files in contents.items():
        for doc in ("copyright", "changelog.Debian.gz"):
            check(f"usr/share/doc/{name}/{doc}" in files, f"no {doc} in {name}")


def check_lintian(debs):
    """lintian finds no error in any package; its warnings are printed for the record."""
    for name, deb in sorted(debs.items()):
        result = subprocess.run(["lintian", "--tag-display-limit", "0", deb],
                                capture_output=True, text=True, timeout=600)
        tags = [line for line in result.stdout.splitlines() if re.match(r"[EWIPX]: ", line)]
        errors = [tag for tag in tags if tag.startswith("E: ")]
        # Status 1 is errors found; anything else but 0 is lintian's own failure.
        check(result.returncode in (0, 1), f"lintian on {name} failed:\n{result.stderr}")
        check(not errors, f"lintian errors in {name}:\n" + "\n".join(errors))
        for tag in tags:
            print(f"lintian: {tag}")


def check_unstripped(root):
    """No packaged program or library keeps its debug information."""
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                if f.read(4) != b"\x7fELF":
                    continue
            sections = run(["readelf", "-S", "-W", path])
            check(".debug_info" not in sections, f"{path} keeps its debug information")


def check_python_package(prefix, layout):
    """The Python package under the prefix (where Debian's Python looks under /usr) imports
    with only PYTHONPATH set, as its README says, and loads the prefix's own library: nothing
    names it, and the prefix is not on the loader's path."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("LUNVEX_LIBRARY", "LD_LIBRARY_PATH", "LD_PRELOAD")}
    env["PYTHONPATH"] = os.path.join(prefix, "lib", "python3", "dist-packages")
    out = subprocess.run(["/usr/bin/python3", "-c", "import lunvex; print(lunvex.__file__); "
                          "print(lunvex.load_library()); print(lunvex.library_version())"],
                         capture_output=True, text=True, timeout=60, env=env, cwd=layout.lib)
    lines = out.stdout.splitlines()
    check(out.returncode == 0 and len(lines) == 3, f"the installed Python package: "
          f"{out.stdout!r} {out.stderr!r}")
    check(lines[0].startswith(prefix), f"lunvex imported from {lines[0]}, not from {prefix}")
    library = os.path.join(layout.lib, f"libLunvexClient.so.{layout.major}")
    check(os.path.realpath(lines[1]) == os.path.realpath(library),
          f"the installed Python package loaded {lines[1]}, not {library}")


def step_library_only(args):
    """Builds the library alone inside a project of a user's own (add_subdirectory), as a user
    without libtiff, GoogleTest and Python would; installs it from there and builds the
    consumers against that prefix too."""
    work = scratch("library only")
    try:
        sources = consumer_sources(args, os.path.join(work, "parent project"))
        build = os.path.join(work, "build")
        prefix = os.path.join(work, "pre fix")
        absent = [f"-DCMAKE_DISABLE_FIND_PACKAGE_{p}=ON" for p in ("TIFF", "GTest", "Python3")]
        run(["cmake", "-S", sources, "-B", build, f"-DLUNVEX_SOURCE_DIR={args.source}",
             f"-DCMAKE_INSTALL_PREFIX={prefix}", "-DLUNVEX_BUILD_EXAMPLES=OFF",
             "-DLUNVEX_BUILD_TESTS=OFF", "-DLUNVEX_BUILD_SIMULATOR=OFF", "-DLUNVEX_BUILD_TOOLS=OFF",
             *absent])
        run(["cmake", "--build", build, "-j", str(args.jobs)])
        check(os.access(os.path.join(build, "consumer_c"), os.X_OK), "no consumer_c built")
        run(["cmake", "--install", build])
        layout = Layout(args, prefix)
        check_library_files(layout)
        check(not os.path.exists(layout.bin) and not os.path.exists(layout.examples),
              "a library-only build installed programs")
        build_with_cmake(args, prefix, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


STEPS = {"install": step_install, "remove": step_remove, "find-package": step_find_package,
         "pkg-config": step_pkg_config, "debian": step_debian, "library-only": step_library_only}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("step", choices=sorted(STEPS))
    parser.add_argument("--build", help="the build folder of this tree")
    parser.add_argument("--source", help="the source tree (library-only)")
    parser.add_argument("--prefix", help="the shared install prefix")
    parser.add_argument("--program-page", help="docs/building.md, whose C example is built")
    parser.add_argument("--libdir", required=True)
    parser.add_argument("--libexecdir", required=True)
    parser.add_argument("--major", required=True)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--sanitize", default="", help="the sanitizers the build uses")
    parser.add_argument("--examples", type=int, default=0, help="example programs built")
    parser.add_argument("--indi", type=int, default=0, help="1 when the INDI driver is built")
    args = parser.parse_args()
    started = time.monotonic()
    try:
        STEPS[args.step](args)
    except (Failed, subprocess.TimeoutExpired) as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    print(f"{args.step}: passed in {time.monotonic() - started:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
