#!/usr/bin/env python3
"""The factory presets in Ardour (Debian's ardour package), headless, in both formats.

  ardour_preset_test.py <VST3 bundle> <LV2 bundle> <LV2 URI> <factory-presets.json>

The VST3 preset files go where Ardour looks for a VST3 plug-in's presets on Linux
(~/.vst3/presets/<vendor>/<plug-in>/, in a private home); the LV2 presets are in the LV2 bundle.
For each format Ardour must list every factory preset under its name, load each one the way its
preset menu does (the call returns: a plug-in that calls back into Ardour from inside the load
hangs it for good), and then show the preset's values in its own controls. Before any load, the
controls show the pedal's defaults.
"""

import json
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))
from ardour_host_test import ArdourHost, COMPONENT_ID, CONTROLS, DEFAULTS, exit_unless_ardour_is_installed  # noqa: E402

VENDOR = "Quorvane Audio"
NAME = "Caldrith Cinderhaul"
PARAMETER_IDS = ["boiler", "pressure", "firebox", "draft", "volume", "mode", "active"]
MODE_CHOICES = 3
VALUE_TOLERANCE = 1e-5       # single-precision values, shown as doubles


def controls_of(line):
    """"<when> | Label=value ..." as (when, {label: value})."""
    when, _, shown = line.rpartition(" | ")
    return when, {label: float(value) for label, _, value in (item.partition("=") for item in shown.split())}


class ArdourPresetTest(unittest.TestCase):
    vst3_bundle = lv2_bundle = lv2_uri = listing = None

    def setUp(self):
        with open(self.listing, encoding="utf-8") as listing:
            self.presets = json.load(listing)["presets"]

    def run_presets(self, format_name, plugin_name, bundle, environment=None):
        host = ArdourHost(bundle)
        self.addCleanup(host.remove)
        host.environment.update(environment or {})
        if format_name == "VST3":
            folder = os.path.join(host.environment["HOME"], ".vst3", "presets", VENDOR, NAME)
            os.makedirs(folder)
            for preset in self.presets:
                shutil.copy(preset["vst3File"], folder)
            scan, _ = host.scan()
            self.assertEqual(scan.returncode, 0, scan.stdout + scan.stderr)

        run, results = host.run_lua(os.path.join("..", "presets", "ardour_presets.lua"),
                                    session_folder=os.path.join(host.folder, "session"),
                                    labels="|".join(p["name"] for p in self.presets),
                                    format=format_name, plugin=plugin_name)
        log = run.stdout[-4000:] + run.stderr[-4000:]
        self.assertEqual(results.get("unlisted"), None, log)
        self.assertEqual(len(results.get("load", [])), len(self.presets), "a preset load never returned:\n" + log)
        return results, log, dict(controls_of(line) for line in results.get("controls", []))

    def check_values(self, shown, expected, log):
        for label, value in expected.items():
            self.assertIn(label, shown, log)
            self.assertAlmostEqual(shown[label], value, delta=VALUE_TOLERANCE, msg=f"{label}\n{log}")

    def test_vst3_presets_load_in_ardour_and_its_controls_show_their_values(self):
        results, log, controls = self.run_presets("VST3", NAME, self.vst3_bundle)

        # "<uri> | <label>": Ardour names a VST3 preset file by its kind, the class id and the name.
        listed = dict(reversed(line.rsplit(" | ", 1)) for line in results.get("listed", []))
        # Ardour shows a VST3 control normalised: the mode's three choices at 0, 0.5 and 1.
        normalised = {"mode": lambda value: value / (MODE_CHOICES - 1)}
        self.check_values(controls["before-any-load"],
                          {label: normalised.get(i, float)(d) for label, i, d in zip(CONTROLS, PARAMETER_IDS, DEFAULTS)}, log)
        for preset in self.presets:
            with self.subTest(preset=preset["name"]):
                self.assertEqual(listed.get(preset["name"]), "VST3-S:" + COMPONENT_ID + ":" + preset["name"], log)
                self.assertIn("true | " + preset["name"], results["load"], log)
                self.check_values(controls[preset["name"]],
                                  {label: normalised.get(i, float)(preset["values"][i]) for label, i in zip(CONTROLS, PARAMETER_IDS)},
                                  log)

    def test_lv2_presets_load_in_ardour_and_its_controls_show_their_values_and_choices(self):
        results, log, controls = self.run_presets(
            "LV2", self.lv2_uri, self.vst3_bundle,
            environment={"LV2_PATH": os.path.dirname(os.path.abspath(self.lv2_bundle))})

        listed = dict(reversed(line.rsplit(" | ", 1)) for line in results.get("listed", []))
        # An LV2 control shows the value itself: the mode as its choice's index.
        self.check_values(controls["before-any-load"], dict(zip(CONTROLS, DEFAULTS)), log)
        for preset in self.presets:
            with self.subTest(preset=preset["name"]):
                self.assertEqual(listed.get(preset["name"]), preset["lv2Uri"], log)
                self.assertIn("true | " + preset["name"], results["load"], log)
                self.check_values(controls[preset["name"]],
                                  {label: preset["values"][i] for label, i in zip(CONTROLS, PARAMETER_IDS)}, log)


if __name__ == "__main__":
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    (ArdourPresetTest.vst3_bundle, ArdourPresetTest.lv2_bundle,
     ArdourPresetTest.lv2_uri, ArdourPresetTest.listing) = sys.argv[1:5]
    del sys.argv[1:5]
    exit_unless_ardour_is_installed()
    unittest.main(verbosity=2)
