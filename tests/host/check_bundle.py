#!/usr/bin/env python3
"""Checks the built VST3 bundle as hosts find it on disk: the folder layout, and the
moduleinfo.json that lets a host list the plug-in without loading its code.

Usage: check_bundle.py <path to "Caldrith Cinderhaul.vst3">
"""

import json
import os
import sys
import unittest

BUNDLE_NAME = "Caldrith Cinderhaul.vst3"
MODULE_PATH = os.path.join("Contents", "x86_64-linux", "Caldrith Cinderhaul.so")
MODULE_INFO_PATH = os.path.join("Contents", "Resources", "moduleinfo.json")

NAME = "Caldrith Cinderhaul"
VENDOR = "Quorvane Audio"
VERSION = "0.3.0"
SDK_VERSION = "VST 3.7.12"
MANY_INSTANCES = 0x7FFFFFFF

# Category, subcategories and class id as the module reports them on Linux: the four words of the
# id in plain big-endian order, "Qrvn" and "Cldr" being 5172766E and 436C6472.
EXPECTED_CLASSES = [
    ("Audio Module Class", ["Fx", "Distortion"], "ABCDEF019182FAEB5172766E436C6472"),
    ("Component Controller Class", ["Fx", "Distortion"], "ABCDEF011234ABCD5172766E436C6472"),
    ("Plugin Compatibility Class", [], "ABCDEF01C0DEF00D5172766E436C6472"),
]


def without_trailing_commas(text):
    """moduleinfo.json is JSON5-flavoured: JUCE's writer leaves a comma after the last member of
    every object and array. Drops those commas (outside strings) so the standard parser reads it."""
    kept = []
    in_string = False
    escaped = False
    for index, char in enumerate(text):
        if in_string:
            if char == '"' and not escaped:
                in_string = False
            escaped = char == "\\" and not escaped
        elif char == '"':
            in_string = True
        elif char == ",":
            following = text[index + 1:].lstrip()
            if following[:1] in ("}", "]"):
                continue
        kept.append(char)
    return "".join(kept)


class BundleTest(unittest.TestCase):
    bundle = None

    def test_bundle_holds_the_linux_module_under_the_product_name(self):
        self.assertEqual(os.path.basename(os.path.normpath(self.bundle)), BUNDLE_NAME)
        self.assertTrue(os.path.isfile(os.path.join(self.bundle, MODULE_PATH)), MODULE_PATH)

    def test_module_info_names_the_product_its_maker_and_its_three_classes(self):
        with open(os.path.join(self.bundle, MODULE_INFO_PATH), encoding="utf-8") as source:
            info = json.loads(without_trailing_commas(source.read()))

        self.assertEqual(info["Name"], NAME)
        self.assertEqual(info["Version"], VERSION)

        factory = info["Factory Info"]
        self.assertEqual(factory["Vendor"], VENDOR)
        self.assertEqual(factory["URL"], "")
        self.assertEqual(factory["E-Mail"], "")
        self.assertEqual(factory["Flags"], {"Unicode": True, "Classes Discardable": False,
                                            "Component Non Discardable": False})

        classes = info["Classes"]
        self.assertEqual(len(classes), len(EXPECTED_CLASSES))
        for described, (category, sub_categories, class_id) in zip(classes, EXPECTED_CLASSES):
            with self.subTest(category=category):
                self.assertEqual(described["Category"], category)
                self.assertEqual(described["CID"], class_id)
                self.assertEqual(described.get("Sub Categories", []), sub_categories)
                self.assertEqual(described["Name"], NAME)
                self.assertEqual(described["Vendor"], VENDOR)
                self.assertEqual(described["Version"], VERSION)
                self.assertEqual(described["SDKVersion"], SDK_VERSION)
                self.assertEqual(described["Class Flags"], 0)
                self.assertEqual(described["Cardinality"], MANY_INSTANCES)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    BundleTest.bundle = sys.argv.pop(1)
    unittest.main(verbosity=2)
