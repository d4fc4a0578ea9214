#!/usr/bin/env python3
"""The layer checker fails on every kind of fault it is there for.

Each case plants a small source tree in a temporary folder, runs
scripts/check_layers.py on it as the build does, and looks at its exit status
and at the fault it names (file, line and the two folders).

Usage: test_check_layers.py CHECKER
"""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = None


def plant(root, files):
    """files: {"folder/File.h": "text"} under root/src."""
    src = os.path.join(root, "src")
    for rel, text in files.items():
        path = os.path.join(src, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as fh:
            fh.write(text)
    return src


# A tree that keeps every rule: each folder includes itself and folders below.
GOOD = {
    "util/Text.h": "#pragma once\n",
    "util/Text.cpp": '#include "util/Text.h"\n',
    "ui/Box.h": '#pragma once\n#include "util/Text.h"\n',
    "folders/Dirs.h": '#pragma once\n#include "ui/Box.h"\n',
    "net/Http.h": '#pragma once\n#include <string>\n#include "util/Text.h"\n',
    "setup/Run.h": '#pragma once\n#include "net/Http.h"\n#include "folders/Dirs.h"\n',
    "agent/Agent.cpp": '#include "setup/Run.h"\n#include "agent/Agent.h"\n',
    "agent/Agent.h": "#pragma once\n",
    "app/Main.cpp": '#include "agent/Agent.h"\n#include "setup/Run.h"\n#include "Local.h"\n',
    "app/Local.h": "#pragma once\n",
}


class CheckLayers(unittest.TestCase):
    def run_on(self, files):
        with tempfile.TemporaryDirectory() as root:
            src = plant(root, files)
            p = subprocess.run([sys.executable, CHECKER, src], capture_output=True, text=True)
        return p.returncode, p.stdout, p.stderr

    def test_a_tree_that_keeps_the_rules_passes_and_shows_its_graph(self):
        code, out, err = self.run_on(GOOD)
        self.assertEqual(code, 0, err)
        self.assertIn("setup    -> net, folders", out)
        self.assertIn("app      -> agent, setup", out)
        self.assertIn("util     -> (nothing)", out)

    def test_an_upward_include_fails_with_file_line_and_folders(self):
        files = dict(GOOD)
        files["net/Http.cpp"] = '#include "net/Http.h"\n\n#include "setup/Run.h"\n'
        code, _, err = self.run_on(files)
        self.assertEqual(code, 1)
        self.assertIn("src/net/Http.cpp:3: upward include, net -> setup (setup/Run.h)", err)

    def test_a_lower_folder_including_the_program_fails(self):
        files = dict(GOOD)
        files["util/Log.cpp"] = '// the log\n#include "app/Local.h"\n'
        code, _, err = self.run_on(files)
        self.assertEqual(code, 1)
        self.assertIn("src/util/Log.cpp:2: upward include, util -> app (app/Local.h)", err)

    def test_siblings_including_each_other_are_a_loop(self):
        files = dict(GOOD)
        # ui -> folders is allowed on its own, but folders -> ui is there too
        files["ui/Pick.cpp"] = '#include "folders/Dirs.h"\n'
        code, _, err = self.run_on(files)
        self.assertEqual(code, 1)
        self.assertIn("folders include each other: folders -> ui -> folders", err)
        self.assertIn("src/ui/Pick.cpp:1", err)
        self.assertIn("src/folders/Dirs.h:2", err)
        self.assertNotIn("upward include", err)

    def test_a_folder_not_in_the_table_fails(self):
        files = dict(GOOD)
        files["extra/Thing.h"] = "#pragma once\n"
        code, _, err = self.run_on(files)
        self.assertEqual(code, 1)
        self.assertIn("src/extra/Thing.h: file in a folder not in the table: extra", err)

    def test_an_include_of_a_folder_not_in_the_table_fails(self):
        files = dict(GOOD)
        files["setup/Pack.cpp"] = '#include "zip/Zip.h"\n'
        code, _, err = self.run_on(files)
        self.assertEqual(code, 1)
        self.assertIn("src/setup/Pack.cpp:1: include of a folder not in the table, setup -> zip (zip/Zip.h)", err)

    def test_a_file_outside_any_folder_fails(self):
        files = dict(GOOD)
        files["Loose.cpp"] = '#include "util/Text.h"\n'
        code, _, err = self.run_on(files)
        self.assertEqual(code, 1)
        self.assertIn("src/Loose.cpp: file in a folder not in the table", err)


if __name__ == "__main__":
    CHECKER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
