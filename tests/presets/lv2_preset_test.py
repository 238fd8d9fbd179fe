#!/usr/bin/env python3
"""The factory presets in the pedal's LV2 bundle, as LV2 hosts see them through lilv.

  lv2_preset_test.py <bundle> <plug-in URI> <lilv host> <factory-presets.json>

lv2info must list every factory preset for the plug-in; our lilv host applies each the way a host
does when one is picked, and the state the plug-in then saves must hold exactly the table's values.
Presets whose state is damaged, in a preset bundle of their own, must leave the plug-in as it was.
"""

import json
import math
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lv2"))
from juce_state_text import juce_base64_decode, juce_base64_encode  # noqa: E402

SAMPLE_RATE = 48000
FRAMES = 2048                # the preset goes in after the first 512-frame block
VALUE_TOLERANCE = 1e-6
DEFAULTS = {"boiler": 0.5, "pressure": 0.5, "firebox": 0.4, "draft": 0.3, "volume": 0.5, "mode": 0.0, "active": 1.0}


def saved_values(block):
    """The PARAM values of the pedal's "VC2!" block, or None when it is not one."""
    if len(block) < 9 or block[:4] != b"VC2!":
        return None
    (length,) = struct.unpack_from("<I", block, 4)
    root = ElementTree.fromstring(block[8:8 + length])
    return {param.get("id"): float(param.get("value")) for param in root.iter("PARAM")}


def damaged_bundle(folder, plugin_uri):
    """A preset bundle beside the pedal's, holding presets with damaged state: label -> URI."""
    good = b"VC2!" + struct.pack("<I", 38) + b'<?xml version="1.0"?> <STATE></STATE>' + b"\0"
    damages = {
        "Damaged Cut Short": juce_base64_encode(good[:20]),
        "Damaged Magic": juce_base64_encode(b"VC3!" + good[4:]),
        "Damaged Not Base64": "not JUCE base-64 at all",
        "Damaged Other Root": juce_base64_encode(good.replace(b"STATE", b"PATCH")),
    }
    bundle = os.path.join(folder, "damaged.preset.lv2")
    os.makedirs(bundle)
    presets, manifest = {}, ["@prefix lv2: <http://lv2plug.in/ns/lv2core#> .",
                             "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .",
                             "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .",
                             "@prefix state: <http://lv2plug.in/ns/ext/state#> ."]
    for index, (label, text) in enumerate(damages.items()):
        uri = f"urn:cinderhaul-test:damaged:{index}"
        presets[label] = uri
        manifest.append(f'<{uri}> a pset:Preset ; lv2:appliesTo <{plugin_uri}> ; rdfs:label "{label}" ;\n'
                        f'\tstate:state [ <{plugin_uri}:StateString> "{text}" ] .')
    with open(os.path.join(bundle, "manifest.ttl"), "w", encoding="utf-8") as out:
        out.write("\n".join(manifest) + "\n")
    return presets


class Lv2PresetTest(unittest.TestCase):
    bundle = uri = host = listing = None

    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.scratch = scratch.name
        self.damaged = damaged_bundle(self.scratch, self.uri)
        self.environment = dict(os.environ, LV2_PATH=os.path.dirname(os.path.abspath(self.bundle)) + ":" + self.scratch)
        self.presets = json.load(open(self.listing, encoding="utf-8"))["presets"]
        self.silence = os.path.join(self.scratch, "in.f32")
        with open(self.silence, "wb") as out:
            out.write(b"\0" * (4 * 2 * FRAMES))   # enough for stereo; a mono pedal reads half

    def state_after(self, preset_uri):
        """The plug-in's saved values after the host applied the preset."""
        run = subprocess.run([self.host, self.uri, str(SAMPLE_RATE), self.silence, os.path.join(self.scratch, "out.f32"),
                              "preset=" + preset_uri, "print-state"],
                             env=self.environment, capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        found = re.search(r"^state " + re.escape(self.uri) + r":StateString (\S+)$", run.stdout, re.M)
        self.assertIsNotNone(found, "the plug-in saved no state string:\n" + run.stdout)
        values = saved_values(juce_base64_decode(found.group(1)))
        self.assertIsNotNone(values, "the saved state is not the pedal's block")
        return values

    def test_lilv_lists_every_factory_preset(self):
        listed = subprocess.run(["lv2info", self.uri], env=self.environment, capture_output=True, text=True, timeout=120)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        # lv2info's "Presets:" block: one label a line, indented, up to the first port.
        block = listed.stdout.partition("\tPresets:")[2].partition("\tPort 0:")[0]
        labels = [line.strip() for line in block.splitlines()]
        for preset in self.presets:
            with self.subTest(preset=preset["name"]):
                self.assertIn(preset["name"], labels)

    def test_applying_each_preset_sets_exactly_the_tables_values(self):
        for preset in self.presets:
            with self.subTest(preset=preset["name"]):
                values = self.state_after(preset["lv2Uri"])
                self.assertEqual(set(values), set(preset["values"]))
                for control, expected in preset["values"].items():
                    self.assertTrue(math.isclose(values[control], expected, abs_tol=VALUE_TOLERANCE),
                                    f"{control}: {values[control]} for {expected}")

    def test_a_preset_with_damaged_state_changes_nothing(self):
        for label, uri in self.damaged.items():
            with self.subTest(preset=label):
                values = self.state_after(uri)
                self.assertEqual(set(values), set(DEFAULTS))
                for control, expected in DEFAULTS.items():
                    self.assertTrue(math.isclose(values[control], expected, abs_tol=VALUE_TOLERANCE),
                                    f"{control}: {values[control]}, not its default {expected}")


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    Lv2PresetTest.bundle, Lv2PresetTest.uri, Lv2PresetTest.host, Lv2PresetTest.listing = sys.argv[1:5]
    del sys.argv[1:5]
    unittest.main(verbosity=2)
