#!/usr/bin/env python3
"""The pedal in Ardour 8 or 7 (Debian's ardour package), headless.

  ardour_host_test.py scanner <bundle> <pedal reference program>
      Ardour's VST3 scanner lists the pedal with its name, maker, category and buses.
  ardour_host_test.py session <bundle> <pedal reference program>
      A session on the dummy backend: the pedal on a track changes the level as its controls say,
      reports the engine's latency, saves its own block into the session file, and a second run
      reopens the session with every control where it was left.
  ardour_host_test.py export <bundle> <pedal reference program> <renderer>
      A recording on a track through the pedal, its session set to render at 16x: Ardour's export
      (offline, freewheeling) equals cinderhaul-render --quality 16 of the recording.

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


# The pedal's quality choices, as attributes of its block's root, and their latencies.
RENDERING_KEY = "oversamplingWhenRendering"
LATENCY_AT_4X, LATENCY_ABOVE_4X = 4, 5

# A user export preset of ours: Ardour's own "BWAV 32float Export" format (32-bit float, no dither,
# no normalising), so the export holds the mix exactly as Ardour computed it.
SETTLED_SECONDS = 0.5        # what carries over a mid-stream change of factor has faded by then
SETTLED_TOLERANCE = 1e-4     # two runs that reached the same state by different roads: measured 1.5e-6 to 4.7e-6
AUDIBLY_DIFFERENT = 1e-2     # 4x against 16x on the sweep's high notes, far above rounding

FLOAT_EXPORT_PRESET_ID = "0c8a7e52-3b1d-4f6e-9a2c-5d4e3f2a1b0c"
FLOAT_EXPORT_FORMAT_ID = "20b4ab09-6452-4cb3-bd66-b921cdbd2942"
FLOAT_EXPORT_PRESET = f"""<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="{FLOAT_EXPORT_PRESET_ID}" name="Cinderhaul float WAV">
  <ExportFormat id="{FLOAT_EXPORT_FORMAT_ID}"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="timespan" enabled="1"/>
  </ExportFilename>
</ExportPreset>
"""


def with_root_attributes_in_vst3_chunk(chunk, attributes):
    """Ardour's VST3 state (a preset file's layout: header, chunks, then their list) with the pedal's
    block inside the component chunk given the attributes; JUCE's data after the block is kept."""
    data = base64.b64decode(chunk)
    header_size = 48   # "VST3", version, class id as 32 characters, the list's offset
    (list_offset,) = struct.unpack_from("<q", data, 40)
    assert data[list_offset:list_offset + 4] == b"List", "no chunk list where the header says"
    (count,) = struct.unpack_from("<i", data, list_offset + 4)
    entries = [struct.unpack_from("<4sqq", data, list_offset + 8 + 20 * index) for index in range(count)]

    chunks = []
    for identifier, offset, size in entries:
        body = data[offset:offset + size]
        if identifier == b"Comp":
            (length,) = struct.unpack_from("<I", body, 4)
            root = ElementTree.fromstring(body[8:8 + length])
            for key, value in attributes.items():
                root.set(key, str(value))
            text = b'<?xml version="1.0" encoding="UTF-8"?> ' + ElementTree.tostring(root)
            body = b"VC2!" + struct.pack("<I", len(text)) + text + b"\0" + body[8 + length + 1:]
        chunks.append((identifier, body))

    rebuilt, listed = bytearray(data[:header_size]), []
    for identifier, body in chunks:
        listed.append((identifier, len(rebuilt), len(body)))
        rebuilt += body
    struct.pack_into("<q", rebuilt, 40, len(rebuilt))
    rebuilt += b"List" + struct.pack("<i", len(listed))
    for entry in listed:
        rebuilt += struct.pack("<4sqq", *entry)
    return base64.b64encode(bytes(rebuilt)).decode("ascii")


def read_float_wav(path):
    """The channels of a 32-bit float WAV (Ardour writes it with extra chunks, as BWF)."""
    with open(path, "rb") as stream:
        data = stream.read()
    position, channel_count, samples = 12, 0, b""
    while position + 8 <= len(data):
        identifier, size = data[position:position + 4], struct.unpack_from("<I", data, position + 4)[0]
        body = data[position + 8:position + 8 + size]
        if identifier == b"fmt ":
            tag, channel_count = struct.unpack_from("<HH", body)
            bits = struct.unpack_from("<H", body, 14)[0]
            assert (tag in (3, 0xFFFE)) and bits == 32, f"{path} is not 32-bit float"
        elif identifier == b"data":
            samples = body
        position += 8 + size + (size & 1)
    values = struct.unpack(f"<{len(samples) // 4}f", samples)
    return [values[channel::channel_count] for channel in range(channel_count)]


def write_float_wav(path, channels, rate=48000):
    frames = len(channels[0])
    data = struct.pack(f"<{frames * len(channels)}f", *[channel[n] for n in range(frames) for channel in channels])
    form = struct.pack("<HHIIHH", 3, len(channels), rate, rate * 4 * len(channels), 4 * len(channels), 32)
    with open(path, "wb") as stream:
        stream.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(form) + 8 + len(data)) + b"WAVE"
                     + b"fmt " + struct.pack("<I", len(form)) + form + b"data" + struct.pack("<I", len(data)) + data)


def best_alignment(heard, rendered, search=4096, window=512):
    """The shift of `heard` against `rendered` (heard[n + shift] ~ rendered[n]) that fits a loud
    stretch best, found by trying every shift up to `search` samples either way."""
    loudest = max(range(search, len(rendered) - search - window, window),
                  key=lambda start: sum(abs(v) for v in rendered[start:start + window]))
    def misfit(shift):
        return sum((heard[n + shift] - rendered[n]) ** 2 for n in range(loudest, loudest + window))
    return min(range(-search, search + 1), key=misfit)


class ArdourTest(unittest.TestCase):
    bundle = None
    reference = None
    renderer = None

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

    def test_export(self):
        self.scan_ok()
        session = {"session_folder": os.path.join(self.host.folder, "session"), "session_name": "pedal"}
        run, results = self.host.run_lua("ardour_record.lua", **session)
        self.assertEqual(results.get("saved"), ["0"], run.stdout + run.stderr)

        # The session as the pedal would have saved it with its rendering quality at 16x.
        path = os.path.join(session["session_folder"], session["session_name"] + ".ardour")
        with open(path, encoding="utf-8") as stream:
            text = stream.read()
        chunk = [node for node in ElementTree.fromstring(text).iter("Processor")
                 if node.get("type") == "vst3"][0].find("vst3/chunk").text.strip()
        with open(path, "w", encoding="utf-8") as stream:
            stream.write(text.replace(chunk, with_root_attributes_in_vst3_chunk(chunk, {RENDERING_KEY: 16})))

        presets = os.path.join(self.host.environment["XDG_CONFIG_HOME"], self.host.name, "export")
        os.makedirs(presets, exist_ok=True)
        with open(os.path.join(presets, "cinderhaul-float.preset"), "w", encoding="utf-8") as stream:
            stream.write(FLOAT_EXPORT_PRESET)
        export_folder = os.path.join(self.host.folder, "export")
        run, results = self.host.run_lua("ardour_export.lua", export_folder=export_folder,
                                         export_preset=FLOAT_EXPORT_PRESET_ID, **session)
        log = run.stdout + run.stderr
        self.assertEqual(results.get("exported"), ["true"], log)
        self.assertEqual(results.get("latency"), [str(LATENCY_ABOVE_4X)], log)
        block = results["block"][0]

        recorded = [read_float_wav(glob.glob(os.path.join(session["session_folder"], "interchange", "*", "audiofiles",
                                                          f"*%{side}.wav"))[0])[0] for side in "LR"]
        dry = os.path.join(self.host.folder, "recorded.wav")
        write_float_wav(dry, recorded)
        exported = read_float_wav(glob.glob(os.path.join(export_folder, "*.wav"))[0])

        renders = {}
        for label, options in (("16x", ["--quality", "16"]), ("4x", [])):
            out = os.path.join(self.host.folder, label + ".wav")
            subprocess.run([self.renderer, dry, out, "--format", "float", "--block", block] + options,
                           check=True, timeout=RUN_TIMEOUT_SECONDS)
            renders[label] = read_float_wav(out)

        # Ardour lines the export up by the reported latency; the shift is found, not assumed.
        shift = best_alignment(exported[0], renders["16x"][0])
        print(f"Ardour's export runs {shift} samples against the renderer's output (block {block},"
              f" export pre-roll {results['preroll'][0]} s)")
        # Ardour tells the pedal it is offline on every block of the export and its pre-roll, but
        # never prepares it again: the pedal changes factor mid-stream during the pre-roll's silence,
        # and what carries over from before (the supply, the chuff) takes a few tenths of a second to
        # fade from the export. From then on the export is the 16x render to float rounding.
        settled = int(SETTLED_SECONDS * 48000)
        for channel in range(2):
            overlap = range(max(settled, -shift), min(len(renders["16x"][channel]), len(exported[channel]) - shift))
            differences = {label: max(abs(exported[channel][n + shift] - rendered[channel][n]) for n in overlap)
                           for label, rendered in renders.items()}
            first_tenth = max(abs(exported[channel][n + shift] - renders["16x"][channel][n])
                              for n in range(max(0, -shift), 4800))
            print(f"channel {channel}: after {SETTLED_SECONDS} s, largest difference from the 16x render"
                  f" {differences['16x']:.3g}, from the 4x render {differences['4x']:.3g};"
                  f" in the first tenth of a second, from the 16x render {first_tenth:.3g}")
            with self.subTest(channel=channel):
                self.assertLess(differences["16x"], SETTLED_TOLERANCE, "the export is not the renderer's --quality 16")
                self.assertGreater(differences["4x"], AUDIBLY_DIFFERENT, "the export sounds as the 4x render")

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
    if len(sys.argv) not in (4, 5) or sys.argv[1] not in ("scanner", "session", "export") \
            or (sys.argv[1] == "export") != (len(sys.argv) == 5):
        sys.exit(__doc__)
    check, ArdourTest.bundle, ArdourTest.reference = sys.argv[1:4]
    ArdourTest.renderer = sys.argv[4] if len(sys.argv) == 5 else None
    del sys.argv[1:]
    exit_unless_ardour_is_installed()
    unittest.main(defaultTest="ArdourTest.test_" + check, verbosity=2)
