"""scripts/setup as a normal user on a machine that has none of the packages: the command it
prints installs the run set alone, or with --test and --bench the test set too, always after an
apt-get update and without recommends. dpkg-query, id and apt-get are stand-ins on PATH, so
nothing is installed whoever runs the test."""

import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TEST_ONLY = {"chromium", "chromium-driver", "sway", "tigervnc-standalone-server", "lintian",
             "python3-dbusmock", "xvfb", "libgtest-dev", "libbenchmark-dev", "clang-format",
             "ffmpeg"}
BENCH_ONLY = {"openssh-server", "libx264-dev"}
# What the agent's build finds (CMakeLists.txt): scripts/run cannot build without these.
BUILD = {"cmake", "ninja-build", "pkg-config", "libboost-json1.81-dev", "libboost-url1.81-dev",
         "libicu-dev", "libqrencode-dev", "libx11-dev", "libxss-dev", "libturbojpeg0-dev",
         "libjpeg62-turbo-dev", "libyuv-dev", "libsecret-1-dev", "libsystemd-dev",
         "libwayland-dev", "libwayland-bin", "wayland-protocols", "qt6-base-dev",
         "libopenh264-dev"}


class SetupSets(unittest.TestCase):
    def setUp(self):
        self.bin = tempfile.mkdtemp()
        stubs = {"dpkg-query": "exit 1",  # nothing installed
                 "id": "echo 1000",  # a normal user
                 "apt-get": "echo 'apt-get must not run' >&2; exit 99"}
        for name, body in stubs.items():
            path = os.path.join(self.bin, name)
            with open(path, "w") as f:
                f.write(f"#!/bin/sh\n{body}\n")
            os.chmod(path, 0o755)

    def printed(self, *args):
        env = dict(os.environ, PATH=self.bin + os.pathsep + os.environ["PATH"])
        done = subprocess.run(["bash", os.path.join(ROOT, "scripts", "setup"), *args], env=env,
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 1, done.stderr)
        line = done.stdout.strip().splitlines()[-1]
        self.assertTrue(line.startswith("sudo apt-get update && sudo apt-get install "), line)
        self.assertIn(" --no-install-recommends ", line)
        return set(line.split("--no-install-recommends", 1)[1].split())

    def test_each_set_holds_what_it_needs_and_no_more(self):
        for args, wanted, unwanted in [((), BUILD, TEST_ONLY | BENCH_ONLY),
                                       (("--test",), BUILD | TEST_ONLY, BENCH_ONLY),
                                       (("--bench",), BUILD | TEST_ONLY | BENCH_ONLY, set())]:
            with self.subTest(args=args):
                named = self.printed(*args)
                self.assertEqual(wanted - named, set())
                self.assertEqual(unwanted & named, set())


if __name__ == "__main__":
    sys.exit(unittest.main())
