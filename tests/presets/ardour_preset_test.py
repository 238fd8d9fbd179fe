#!/usr/bin/env python3
"""The factory presets in Ardour 7 (Debian's ardour package), headless.

  ardour_preset_test.py <bundle> <factory-presets.json>

The preset files go where Ardour looks for a VST3 plug-in's presets on Linux
(~/.vst3/presets/<vendor>/<plug-in>/, in a private home), and Ardour must list every factory
preset for the pedal, found in that folder, under its name. Loading them is tested through JUCE's
VST3 hosting and lilv: in ardour7-lua, Plugin:load_preset never returns (see ardour_presets.lua).
"""

import json
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))
from ardour_host_test import ArdourHost, COMPONENT_ID  # noqa: E402

VENDOR = "Quorvane Audio"
NAME = "Caldrith Cinderhaul"


class ArdourPresetTest(unittest.TestCase):
    bundle = None
    listing = None

    def test_ardour_lists_every_factory_preset(self):
        with open(self.listing, encoding="utf-8") as listing:
            presets = json.load(listing)["presets"]
        host = ArdourHost(self.bundle)
        self.addCleanup(host.remove)

        folder = os.path.join(host.environment["HOME"], ".vst3", "presets", VENDOR, NAME)
        os.makedirs(folder)
        for preset in presets:
            shutil.copy(preset["vst3File"], folder)
        scan, _ = host.scan()
        self.assertEqual(scan.returncode, 0, scan.stdout + scan.stderr)

        run, results = host.run_lua(os.path.join("..", "presets", "ardour_presets.lua"),
                                    session_folder=os.path.join(host.folder, "session"),
                                    labels="|".join(p["name"] for p in presets))
        log = run.stdout + run.stderr
        self.assertEqual(results.get("unlisted"), None, log)

        # "<uri> | <label>": Ardour names a VST3 preset file by its kind, the class id and the name.
        listed = dict(reversed(line.rsplit(" | ", 1)) for line in results.get("listed", []))
        for preset in presets:
            with self.subTest(listed=preset["name"]):
                self.assertEqual(listed.get(preset["name"]), "VST3-S:" + COMPONENT_ID + ":" + preset["name"], log)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    ArdourPresetTest.bundle, ArdourPresetTest.listing = sys.argv[1:3]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
