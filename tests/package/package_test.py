#!/usr/bin/env python3
"""The Debian package, as Debian's tools and a host see it.

  package_test.py lintian  <package.deb>   lintian reports no errors and, with its informational
                                           tags shown, nothing about hardening (the rest is printed)
  package_test.py contents <package.deb>   unpacked: every file where Debian and hosts look, the
                                           dependencies found from the binaries, and Ardour's VST3
                                           scanner and lilv reading the unpacked plug-ins
"""

import glob
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))
from ardour_host_test import ArdourHost, COMPONENT_ID  # noqa: E402

PRESET_FOLDER = "usr/share/vst3/presets/Quorvane Audio/Caldrith Cinderhaul"
EXPECTED_FILES = [
    "usr/lib/vst3/Caldrith Cinderhaul.vst3/Contents/x86_64-linux/Caldrith Cinderhaul.so",
    "usr/lib/vst3/Caldrith Cinderhaul.vst3/Contents/Resources/moduleinfo.json",
    "usr/lib/lv2/Caldrith Cinderhaul.lv2/manifest.ttl",
    "usr/lib/lv2/Caldrith Cinderhaul.lv2/presets.ttl",
    "usr/lib/lv2/Caldrith Cinderhaul.lv2/libCaldrith Cinderhaul.so",
    "usr/bin/caldrith-cinderhaul",
    "usr/bin/cinderhaul-render",
    "usr/share/man/man1/cinderhaul-render.1.gz",
    "usr/share/doc/caldrith-cinderhaul/copyright",
    "usr/share/doc/caldrith-cinderhaul/changelog.gz",
]
FACTORY_PRESETS = 12
LV2_URI = "urn:quorvane:caldrith-cinderhaul"


class PackageTest(unittest.TestCase):
    deb = None

    def test_lintian(self):
        run = subprocess.run(["lintian", "-I", "--tag-display-limit", "0", self.deb], capture_output=True, text=True, timeout=600)
        print(run.stdout + run.stderr)
        errors = [line for line in run.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], "lintian reports errors")
        # Every binary is built with stack canaries, checked string and memory calls and read-only
        # relocations bound at load.
        hardening = [line for line in run.stdout.splitlines() if "hardening" in line]
        self.assertEqual(hardening, [], "lintian finds binaries built without Debian's hardening")

    def test_contents(self):
        name = os.path.basename(self.deb)
        self.assertRegex(name, r"^caldrith-cinderhaul_\d+\.\d+\.\d+_amd64\.deb$")
        control = subprocess.run(["dpkg-deb", "--field", self.deb], capture_output=True, text=True, check=True).stdout
        fields = dict(re.findall(r"^(\S+): (.*)$", control, re.M))
        self.assertEqual(fields.get("Package"), "caldrith-cinderhaul")
        self.assertEqual(fields.get("Version"), name.split("_")[1])
        # Worked out from what the binaries link: the C library and the JUCE's system libraries.
        for library in ("libc6", "libfreetype6", "libstdc++6"):
            self.assertIn(library, fields.get("Depends", ""))

        with tempfile.TemporaryDirectory() as root:
            subprocess.run(["dpkg-deb", "-x", self.deb, root], check=True)
            for path in EXPECTED_FILES:
                with self.subTest(path=path):
                    self.assertTrue(os.path.isfile(os.path.join(root, path)))
            presets = glob.glob(os.path.join(root, PRESET_FOLDER, "*.vstpreset"))
            self.assertEqual(len(presets), FACTORY_PRESETS)

            bundle = os.path.join(root, "usr/lib/vst3/Caldrith Cinderhaul.vst3")
            host = ArdourHost(bundle)
            self.addCleanup(host.remove)
            scan, caches = host.scan()
            self.assertEqual(scan.returncode, 0, scan.stdout + scan.stderr)
            self.assertEqual(len(caches), 1, scan.stdout + scan.stderr)
            with open(caches[0], encoding="utf-8") as cache:
                self.assertIn('uid="%s"' % COMPONENT_ID, cache.read())

            lv2 = subprocess.run(["lv2info", LV2_URI], env=dict(os.environ, LV2_PATH=os.path.join(root, "usr/lib/lv2")),
                                 capture_output=True, text=True, timeout=120)
            self.assertEqual(lv2.returncode, 0, lv2.stderr)
            self.assertIn("Caldrith Cinderhaul", lv2.stdout)


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("lintian", "contents"):
        sys.exit(__doc__)
    check, PackageTest.deb = sys.argv[1:3]
    del sys.argv[1:3]
    unittest.main(defaultTest="PackageTest.test_" + check, verbosity=2)
