#!/usr/bin/env python3
"""The pedal in Ardour 8 or 7 (Debian's ardour package), headless.

  ardour_host_test.py scanner <bundle> <pedal reference program>
      Ardour's VST3 scanner lists the pedal with its name, maker, category and buses.
  ardour_host_test.py session <bundle> <pedal reference program>
      A session on the dummy backend: the pedal on a track changes the level as its controls say,
      reports the engine's latency, saves its own block into the session file, and a second run
      reopens the session with every control where it was left.

Each run gets its own HOME and XDG folders in a temporary folder, removed afterwards, so nothing
lands in the user's home and parallel runs do not share Ardour's caches.

The Ardour used is the one whose library folder (/usr/lib/ardourN, with its VST3 scanner) is in
CINDERHAUL_ARDOUR_LIB_DIR, as the build found it; run by hand without it, the newest installed.
"""

import base64
import glob
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

SCANNER_NAME = "ardour-vst3-scanner"
HERE = os.path.dirname(os.path.abspath(__file__))

NAME = "Caldrith Cinderhaul"
VENDOR = "Quorvane Audio"
COMPONENT_ID = "ABCDEF019182FAEB5172766E436C6472"
CONTROLS = ["Boiler", "Pressure", "Firebox", "Draft", "Volume", "Mode", "Active"]
DEFAULTS = [0.5, 0.5, 0.4, 0.3, 0.5, 0.0, 1.0]

# Normalised, as Ardour sets them, and the real values the processor saves for them ("Ship" is
# choice 2). Away from every default, so nothing passes by staying where it started.
SAVED_VALUES = [0.25, 0.75, 0.6, 0.1, 0.35, 1.0, 0.0]
SAVED_REAL_VALUES = {"boiler": 0.25, "pressure": 0.75, "firebox": 0.6, "draft": 0.1,
                     "volume": 0.35, "mode": 2.0, "active": 0.0}

SILENCE_DB = -90.0           # below this the track is silent
AUDIBLE_DB = -40.0
VOLUME_FULL_OVER_HALF_DB = 20 * math.log10(4.0)   # the output gain goes as volume squared, times 4
LEVEL_TOLERANCE_DB = 0.5
PASS_THROUGH_TOLERANCE_DB = 0.05
VALUE_TOLERANCE = 1e-5       # Ardour keeps the single-precision values as doubles
RUN_TIMEOUT_SECONDS = 120


HOST_MISSING = 77            # ctest's SKIP_RETURN_CODE for these tests


def exit_unless_ardour_is_installed():
    """Without Ardour, a skip when run by hand; in the test command, which installs every host
    (CINDERHAUL_REQUIRE_HOSTS=1), a failure."""
    try:
        ardour_libraries()
    except RuntimeError as missing:
        if os.environ.get("CINDERHAUL_REQUIRE_HOSTS") == "1":
            sys.exit(f"FAILED: {missing}")
        print(f"SKIPPED: {missing}")
        sys.exit(HOST_MISSING)


def ardour_libraries():
    """The Ardour library folder to use; an error, never a skip, when there is none."""
    folder = os.environ.get("CINDERHAUL_ARDOUR_LIB_DIR")
    if not folder:
        installed = [path for path in glob.glob("/usr/lib/ardour[0-9]*") if re.search(r"/ardour\d+$", path)]
        folder = max(installed, key=lambda path: int(path[len("/usr/lib/ardour"):]), default="")
    if not os.access(os.path.join(folder, SCANNER_NAME), os.X_OK):
        raise RuntimeError("no Ardour VST3 scanner in %r: the test command installs Ardour "
                           "(scripts/install-deps.sh tests)" % folder)
    return folder


class ArdourHost:
    """Runs Ardour's tools with a private home, and collects what the Lua scripts report."""

    def __init__(self, bundle):
        self.libraries = ardour_libraries()
        # Ardour's version names its programs and its folders alike: ardour8-lua, ~/.cache/ardour8.
        self.name = os.path.basename(self.libraries)
        self.bundle = os.path.abspath(bundle)
        self.folder = tempfile.mkdtemp(prefix="cinderhaul-ardour-")
        home = os.path.join(self.folder, "home")
        self.environment = dict(os.environ, HOME=home,
                                XDG_CONFIG_HOME=os.path.join(home, ".config"),
                                XDG_CACHE_HOME=os.path.join(home, ".cache"),
                                XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                                XDG_STATE_HOME=os.path.join(home, ".local", "state"),
                                XDG_RUNTIME_DIR=os.path.join(self.folder, "runtime"))
        os.makedirs(home)
        os.makedirs(self.environment["XDG_RUNTIME_DIR"], mode=0o700)

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def scan(self):
        environment = dict(self.environment, LD_LIBRARY_PATH=self.libraries)
        run = subprocess.run([os.path.join(self.libraries, SCANNER_NAME), "-v", "-f", self.bundle], env=environment,
                             capture_output=True, text=True, timeout=RUN_TIMEOUT_SECONDS, check=False)
        caches = glob.glob(os.path.join(self.environment["XDG_CACHE_HOME"], self.name, "vst", "*.v3i"))
        return run, caches

    def run_lua(self, script, **settings):
        environment = dict(self.environment, CINDERHAUL_BUNDLE_FOLDER=os.path.dirname(self.bundle),
                           CINDERHAUL_LUA_SCRIPT=os.path.join(HERE, script),
                           **{"CINDERHAUL_" + key.upper(): value for key, value in settings.items()})
        run = subprocess.run([self.name + "-lua", os.path.join(HERE, "ardour_start.lua")], env=environment,
                             capture_output=True, text=True, timeout=RUN_TIMEOUT_SECONDS, check=False)
        results = {}
        for line in run.stdout.splitlines():
            if line.startswith("RESULT "):
                key, _, values = line[len("RESULT "):].partition(" ")
                results.setdefault(key, []).append(values)
        return run, results


def parameters_of(results):
    """{label: value} from the "parameter <index> <label> <value>" lines, in index order."""
    parameters = {}
    for line in results.get("parameter", []):
        _, label, value = line.split()
        parameters[label] = float(value)
    return parameters


def levels_of(results):
    levels = {}
    for line in results.get("level", []):
        label, *channels = line.split()
        levels[label] = [float(value) for value in channels]
    return levels


def saved_block_values(chunk):
    """The PARAM values of the processor's "VC2!" block inside Ardour's base64 plug-in chunk."""
    data = base64.b64decode(chunk)
    start = data.find(b"VC2!")
    if start < 0:
        return None, "no VC2! block in the chunk"
    (length,) = struct.unpack_from("<I", data, start + 4)
    text = data[start + 8:start + 8 + length]
    if data[start + 8 + length:start + 9 + length] != b"\0":
        return None, "the block's text is not followed by its zero byte"
    if b"\n" in text:
        return None, "the block's text spans lines"
    root = ElementTree.fromstring(text)
    if root.tag != "STATE":
        return None, "root element " + root.tag
    return {param.get("id"): float(param.get("value")) for param in root.iter("PARAM")}, ""


class ArdourTest(unittest.TestCase):
    bundle = None
    reference = None

    def setUp(self):
        self.host = ArdourHost(self.bundle)
        self.addCleanup(self.host.remove)

    def scan_ok(self):
        run, caches = self.host.scan()
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(len(caches), 1, run.stdout + run.stderr)
        return run, caches[0]

    def test_scanner(self):
        run, cache = self.scan_ok()
        self.assertIn("Found Plugin: " + NAME, run.stdout + run.stderr)

        info = ElementTree.parse(cache).getroot().find("VST3Info")
        self.assertIsNotNone(info, "no VST3Info in " + cache)
        expected = {"uid": COMPONENT_ID, "name": NAME, "vendor": VENDOR, "category": "Fx|Distortion",
                    "version": "0.3.0", "sdk-version": "VST 3.7.12", "url": "", "email": "",
                    "n_inputs": "2", "n_outputs": "2", "n_aux_inputs": "0", "n_aux_outputs": "0",
                    "n_midi_inputs": "0", "n_midi_outputs": "0"}
        for attribute, value in expected.items():
            with self.subTest(attribute=attribute):
                self.assertEqual(info.get(attribute), value)

    def test_session(self):
        self.scan_ok()   # the Lua session only offers plug-ins its scanner has cached
        session = {"session_folder": os.path.join(self.host.folder, "session"), "session_name": "pedal"}

        run, results = self.host.run_lua("ardour_play_and_save.lua",
                                         saved_values=" ".join(str(value) for value in SAVED_VALUES), **session)
        log = run.stdout + run.stderr
        self.assertEqual(results.get("saved"), ["0"], log)

        self.assertEqual(results["identity"], [NAME + " | " + VENDOR])
        parameters = parameters_of(results)
        self.assertEqual(list(parameters), CONTROLS + ["Bypass"], log)
        for control, value in zip(CONTROLS + ["Bypass"], DEFAULTS + [0.0]):
            with self.subTest(default=control):
                self.assertAlmostEqual(parameters[control], value, delta=VALUE_TOLERANCE)
        self.check_latency(results)
        self.check_levels(levels_of(results))
        self.check_session_file(session)

        run, results = self.host.run_lua("ardour_reopen.lua", **session)
        log = run.stdout + run.stderr
        self.assertEqual(results.get("identity"), [NAME + " | " + VENDOR], log)
        restored = parameters_of(results)
        for control, value in zip(CONTROLS, SAVED_VALUES):
            with self.subTest(control=control):
                self.assertAlmostEqual(restored[control], value, delta=VALUE_TOLERANCE)

    def check_latency(self, results):
        engine = subprocess.run([self.reference, "latency", "48000", "1024"], capture_output=True, text=True,
                                timeout=RUN_TIMEOUT_SECONDS, check=True).stdout.strip()
        print("latency: Ardour sees", results["latency"][0], "samples, the engine says", engine)
        self.assertEqual(results["latency"], [engine])

    def check_levels(self, levels):
        for label, channels in sorted(levels.items()):
            print("level", label, " ".join("%.2f dBFS" % level for level in channels))

        for channel in range(2):
            with self.subTest(channel=channel):
                self.assertGreater(levels["input"][channel], AUDIBLE_DB, "the backend's sine is missing")
                self.assertGreater(levels["volume-half"][channel], AUDIBLE_DB)
                self.assertLess(levels["volume-zero"][channel], SILENCE_DB)
                self.assertAlmostEqual(levels["volume-full"][channel] - levels["volume-half"][channel],
                                       VOLUME_FULL_OVER_HALF_DB, delta=LEVEL_TOLERANCE_DB)
                # Switched out, the pedal hands the input on untouched, whatever its volume.
                self.assertAlmostEqual(levels["switched-out"][channel], levels["input"][channel],
                                       delta=PASS_THROUGH_TOLERANCE_DB)

    def check_session_file(self, session):
        path = os.path.join(session["session_folder"], session["session_name"] + ".ardour")
        processors = [node for node in ElementTree.parse(path).getroot().iter("Processor")
                      if node.get("type") == "vst3"]
        self.assertEqual(len(processors), 1)
        self.assertEqual(processors[0].get("unique-id"), COMPONENT_ID)

        chunk = processors[0].find("vst3/chunk")
        self.assertIsNotNone(chunk, "Ardour kept no state of the plug-in")
        values, problem = saved_block_values(chunk.text)
        self.assertIsNotNone(values, problem)
        self.assertEqual(set(values), set(SAVED_REAL_VALUES))
        for parameter_id, value in SAVED_REAL_VALUES.items():
            with self.subTest(saved=parameter_id):
                self.assertAlmostEqual(values[parameter_id], value, delta=VALUE_TOLERANCE)


if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] not in ("scanner", "session"):
        sys.exit(__doc__)
    check, ArdourTest.bundle, ArdourTest.reference = sys.argv[1:4]
    del sys.argv[1:4]
    exit_unless_ardour_is_installed()
    unittest.main(defaultTest="ArdourTest.test_" + check, verbosity=2)
