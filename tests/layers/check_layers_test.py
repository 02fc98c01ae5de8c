#!/usr/bin/python3
"""scripts/check_layers.py on a small tree of its own: each fault is caught and named with its
file, its line and the layers, and what is allowed passes."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_layers.py"

LAYERS = """lunvex_layer(command USES protocol platform)
lunvex_layer(connection USES command)
lunvex_layer(files USES connection)
lunvex_layer(network USES protocol platform)
lunvex_layer(exports USES files network)
"""

# A tree in which every arrow points down: the fault cases each add or replace one file.
CLEAN = {
    "LunvexClient/CMakeLists.txt": LAYERS,
    "LunvexClient/include/LunvexClient.h":
        "LUNVEX_API int32_t lunvex_camera_get_properties(lunvex_camera* camera);\n",
    "LunvexClient/src/protocol/codec.hpp": '#include "crc.hpp"\n',
    "LunvexClient/src/protocol/crc.hpp": "int crc();\n",
    "LunvexClient/src/platform/socket.hpp": "struct Socket;\n",
    "LunvexClient/src/platform/linux/netlink.hpp": "struct Netlink;\n",
    "LunvexClient/src/platform/linux/socket.cpp":
        '#include "netlink.hpp"\n#include "../socket.hpp"\n',
    "LunvexClient/src/command/channel.hpp":
        '#include "LunvexClient.h"\n#include "platform/socket.hpp"\n#include "protocol/codec.hpp"\n',
    "LunvexClient/src/connection/handle.hpp": '#include "command/channel.hpp"\n',
    "LunvexClient/src/files/setup.cpp":
        '#include "connection/handle.hpp"\n'
        "// unlike lunvex_camera_get_properties(camera), this reads below the exports\n"
        'const char* text = "lunvex_camera_get_properties(";\n',
    "LunvexClient/src/network/choice.cpp": '#include "protocol/crc.hpp"\n',
    "LunvexClient/src/exports/properties.cpp":
        '#include "files/setup.hpp"\nint x = lunvex_camera_get_properties(nullptr);\n',
    "simulator/src/sender.cpp":
        '#include "sender.hpp"\n#include "platform/socket.hpp"\n#include "protocol/crc.hpp"\n',
    "simulator/src/sender.hpp": "struct Sender;\n",
    "LunvexClient/src/platform/linux/native/native_handles.hpp": "using NativeSocket = int;\n",
    # "native()" in a comment or a text is no call
    "simulator/src/pacer.cpp": '// never socket.native()\nconst char* t = "s.native()";\n',
    "python/lunvex/__init__.py": "from .camera import Camera\nfrom . import errors\n",
    "python/lunvex/camera.py": "from . import errors\nfrom .errors import check\n",
    "python/lunvex/errors.py": "import ctypes\nimport lunvex_other\n",
}


def run_check(changes, objects=None):
    """The check's status and errors on the clean tree with `changes`; `objects` maps a layer to
    C++ sources that are compiled and handed to the check as that layer's objects."""
    with tempfile.TemporaryDirectory() as top:
        for name, text in {**CLEAN, **changes}.items():
            path = pathlib.Path(top, name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        arguments = []
        for layer, code in (objects or {}).items():
            source, built = pathlib.Path(top, layer + ".cpp"), pathlib.Path(top, layer + ".o")
            source.write_text(code)
            subprocess.run(["c++", "-c", str(source), "-o", str(built)], check=True, timeout=120)
            arguments.append(f"{layer}={built}")
        command = [sys.executable, str(CHECK), top] + (["--objects"] + arguments if objects else [])
        done = subprocess.run(command, capture_output=True, text=True, timeout=120)
        return done.returncode, done.stderr


class CheckLayers(unittest.TestCase):
    def test_a_tree_whose_arrows_point_down_passes(self):
        status, errors = run_check({})
        self.assertEqual((status, errors), (0, ""))

    def test_each_upward_arrow_is_named_with_its_file_line_and_layers(self):
        cases = [
            ("an include of a layer above",
             {"LunvexClient/src/files/setup.cpp": '\n#include "exports/boundary.hpp"\n',
              "LunvexClient/src/exports/boundary.hpp": ""},
             "LunvexClient/src/files/setup.cpp:2: layer files includes exports/boundary.hpp of "
             "layer exports, which is not below it (files uses command, connection, platform, "
             "protocol)"),
            ("an include of a layer beside, not used",
             {"LunvexClient/src/network/choice.cpp": '#include "connection/handle.hpp"\n'},
             "LunvexClient/src/network/choice.cpp:1: layer network includes "
             "connection/handle.hpp of layer connection"),
            ("a bottom layer including another",
             {"LunvexClient/src/protocol/crc.hpp": '#include "platform/socket.hpp"\n'},
             "layer protocol includes platform/socket.hpp of layer platform, which is not below "
             "it (protocol uses no other layer)"),
            ("an include that climbs out by a relative path",
             {"LunvexClient/src/command/channel.hpp": '#include "../files/setup.cpp"\n'},
             "LunvexClient/src/command/channel.hpp:1: layer command includes ../files/setup.cpp "
             "of layer files"),
            ("a reach beneath the platform's top-level headers",
             {"LunvexClient/src/command/channel.hpp": '#include "platform/linux/netlink.hpp"\n'},
             "LunvexClient/src/command/channel.hpp:1: layer command includes "
             "platform/linux/netlink.hpp, inside layer platform"),
            ("a call of an export below exports/",
             {"LunvexClient/src/files/setup.cpp":
                  "int f(lunvex_camera* c) {\n  return lunvex_camera_get_properties (c);\n}\n"},
             "LunvexClient/src/files/setup.cpp:2: layer files calls the export "
             "lunvex_camera_get_properties of layer exports, which is above it"),
            ("the simulator reaching a module",
             {"simulator/src/sender.cpp": '#include "connection/handle.hpp"\n'},
             "simulator/src/sender.cpp:1: the simulator includes connection/handle.hpp"),
            ("the simulator reaching inside the platform",
             {"simulator/src/sender.cpp": '\n\n#include "platform/linux/netlink.hpp"\n'},
             "simulator/src/sender.cpp:3: the simulator includes platform/linux/netlink.hpp"),
            ("the simulator taking a system's own handle from the platform",
             {"simulator/src/sender.cpp": "int f(S& s) {\n  return ::send(s.native (), 0);\n}\n"},
             "simulator/src/sender.cpp:2: the simulator calls native() of the platform"),
            ("the simulator including a native header of the platform",
             {"simulator/src/sender.hpp": '#include "native_handles.hpp"\n'},
             "simulator/src/sender.hpp:1: the simulator includes native_handles.hpp, a native "
             "header of the platform"),
            ("a layer naming one not below it",
             {"LunvexClient/CMakeLists.txt": "lunvex_layer(command USES connection)\n" + LAYERS},
             "layer command uses connection, which is not a layer below it"),
        ]
        for what, changes, expected in cases:
            with self.subTest(what):
                status, errors = run_check(changes)
                self.assertEqual(status, 1, errors)
                self.assertIn(expected, errors)

    def test_a_function_declared_below_but_defined_above_is_named(self):
        # The shape of a tear-down declared with the handle but defined among the exports.
        declared = "namespace lunvex { void tear_down(int&); }\n"
        objects = {"connection": declared + "void stop(int& c) { lunvex::tear_down(c); }\n",
                   "exports": declared + "void lunvex::tear_down(int& c) { c = 0; }\n",
                   "command": "void send() {}\n"}
        status, errors = run_check({}, objects)
        self.assertEqual(status, 1)
        self.assertIn("connection: layer connection needs lunvex::tear_down(int&), defined only "
                      "in layer exports, which is not below it", errors)
        objects["connection"], objects["exports"] = objects["exports"], objects["connection"]
        self.assertEqual(run_check({}, objects), (0, ""))

    def test_an_include_circle_is_named(self):
        cases = [
            ({"LunvexClient/src/protocol/crc.hpp": '#include "codec.hpp"\n'},
             "include circle: LunvexClient/src/protocol/codec.hpp -> "
             "LunvexClient/src/protocol/crc.hpp -> LunvexClient/src/protocol/codec.hpp"),
            # through the simulator's include folder, not beside the file
            ({"simulator/src/sender.hpp": '#include "lunvex_sim/pacer.hpp"\n',
              "simulator/include/lunvex_sim/pacer.hpp": '#include "sender.hpp"\n'},
             "include circle: simulator/include/lunvex_sim/pacer.hpp -> "
             "simulator/src/sender.hpp -> simulator/include/lunvex_sim/pacer.hpp"),
        ]
        for changes, expected in cases:
            with self.subTest(expected):
                status, errors = run_check(changes)
                self.assertEqual(status, 1)
                self.assertIn(expected, errors)

    def test_a_python_import_circle_is_named_with_each_arrow(self):
        cases = [
            # an import inside a function closes a circle as much as one at the top
            ({"python/lunvex/errors.py": "def f():\n    from .camera import Camera\n"},
             "import circle among camera, errors: python/lunvex/camera.py:1 imports errors; "
             "python/lunvex/errors.py:2 imports camera"),
            # so does one for type checking only, and one of the package's own top
            ({"python/lunvex/errors.py": "from typing import TYPE_CHECKING\n"
                                         "if TYPE_CHECKING:\n    from lunvex import camera\n"},
             "python/lunvex/errors.py:3 imports camera"),
            ({"python/lunvex/errors.py": "from . import __version__\n"},
             "import circle among __init__, camera, errors: python/lunvex/__init__.py:1 imports "
             "camera; python/lunvex/__init__.py:2 imports errors; python/lunvex/camera.py:1 "
             "imports errors; python/lunvex/errors.py:1 imports __init__"),
        ]
        for changes, expected in cases:
            with self.subTest(expected):
                status, errors = run_check(changes)
                self.assertEqual(status, 1, errors)
                self.assertIn(expected, errors)


if __name__ == "__main__":
    unittest.main()
