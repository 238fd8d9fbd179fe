#!/usr/bin/env python3
"""The pedal's LV2 bundle as LV2 hosts see it, with only the built bundle on LV2_PATH.

    lv2_host_test.py description BUNDLE URI        lv2info reads it: name, ports, controls, presets, version, libraries
    lv2_host_test.py processing BUNDLE URI HOST    a sine through it in a lilv host, in five settings
    lv2_host_test.py quality BUNDLE URI HOST RENDERER
        the quality choices kept through a saved state, the latency they set, and the sound of each
        choice as a freewheeling (offline) or live host plays it, against the renderer's
"""
import math
import os
import re
import struct
import subprocess
import sys
import tempfile
import urllib.parse
import xml.etree.ElementTree as ElementTree

from juce_state_text import juce_base64_decode, juce_base64_encode

SAMPLE_RATE = 48000
TONE_HZ = 220.0
TONE_LEVEL = 0.25              # -12 dBFS: a firmly played guitar into a DI
TONE_SECONDS = 1.0
SETTLED_FROM_SECONDS = 0.5     # past the oversampler's latency and the supply's first sag
SILENCE_RMS = 1e-4             # -80 dBFS: anything quieter counts as no output
LEAST_DISTORTION_DB = -40.0    # the harmonics of a driven pedal sit well above this; a clean path far below
UNTOUCHED_TOLERANCE = 1e-6     # switched off, the signal passes bit for bit but for float rounding
HARMONICS_MEASURED = 10

PRODUCT_VERSION = os.environ.get("CINDERHAUL_VERSION", "")

LV2_CORE = "http://lv2plug.in/ns/lv2core#"

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def class_listing(uri, bundle_folder):
    """lv2info's listing with LV2's core vocabulary (/usr/lib/lv2/core.lv2) on the path too."""
    with tempfile.TemporaryDirectory() as vocabulary:
        os.symlink("/usr/lib/lv2/core.lv2", os.path.join(vocabulary, "core.lv2"))
        environment = dict(os.environ, LV2_PATH=os.path.dirname(os.path.abspath(bundle_folder)) + ":" + vocabulary)
        return subprocess.run(["lv2info", uri], env=environment, capture_output=True, text=True, timeout=120).stdout


def run(command, bundle_folder):
    environment = dict(os.environ, LV2_PATH=os.path.dirname(os.path.abspath(bundle_folder)))
    return subprocess.run(command, env=environment, capture_output=True, text=True, timeout=120)


# --- What lilv reads from the bundle ------------------------------------------------------------

def parse_ports(description):
    """lv2info's port blocks as dictionaries: types, name, symbol, range, properties, scale points."""
    ports = []
    for block in re.split(r"\n\tPort \d+:\n", description)[1:]:
        port = {"types": set(re.findall(r"(" + re.escape(LV2_CORE) + r"\w+|http://\S+#AtomPort)", block))}
        for field in ("Name", "Symbol", "Minimum", "Maximum", "Default"):
            found = re.search(r"^\t\t" + field + r":\s+(.*)$", block, re.M)
            port[field.lower()] = found.group(1).strip() if found else ""
        properties = re.search(r"^\t\tProperties:\s+((?:.*\n?)(?:\t\t\s{5,}.*\n?)*)", block, re.M)
        port["properties"] = set(properties.group(1).split()) if properties else set()
        port["scale points"] = {float(value): label for value, label in re.findall(r'^\t\t\t?\s*(-?[\d.]+) = "([^"]*)"', block, re.M)}
        ports.append(port)
    return ports


def ports_of(ports, kind, direction):
    return [p for p in ports if LV2_CORE + kind in p["types"] and LV2_CORE + direction in p["types"]]


def check_description(bundle, uri):
    listed = run(["lv2info", uri], bundle)
    if not check(listed.returncode == 0 and listed.stdout.startswith(uri),
                 f"lv2info does not find {uri}: {listed.stderr.strip()}"):
        return
    description = listed.stdout
    for field, expected in (("Name", "Caldrith Cinderhaul"), ("Author", "Quorvane Audio")):
        found = re.search(r"^\t" + field + r":\s+(.*)$", description, re.M)
        check(found is not None and found.group(1).strip() == expected,
              f"{field}: {found.group(1) if found else 'none'}, not {expected}")
    # Hosts file a plug-in by its class: the pedal is a distortion, as its VST3 says (Fx|Distortion).
    # lilv names a class from LV2's own description of the classes, which lives beside the system's
    # plug-ins; it is read from there alone, so no installed plug-in comes into it.
    plugin_class = re.search(r"^\tClass:\s+(.*)$", class_listing(uri, bundle), re.M)
    check(plugin_class is not None and plugin_class.group(1).strip() == "Distortion Plugin",
          f"Class: {plugin_class.group(1).strip() if plugin_class else 'none'}, not Distortion Plugin")
    check(re.search(r"^\tHas latency:\s+yes", description, re.M) is not None,
          "no latency port: hosts cannot line up the oversampler's delay")

    ports = parse_ports(description)
    audio_in, audio_out = ports_of(ports, "AudioPort", "InputPort"), ports_of(ports, "AudioPort", "OutputPort")
    check(1 <= len(audio_in) <= 2 and len(audio_in) == len(audio_out),
          f"{len(audio_in)} audio inputs and {len(audio_out)} audio outputs; expected mono or stereo in and out")
    # The host's own controls: its bypass switch in, the pedal's latency out.
    for name, direction in (("Enabled", "InputPort"), ("Latency", "OutputPort")):
        check(any(p["name"] == name for p in ports_of(ports, "ControlPort", direction)),
              f"no {name} control port; the control ports are {[p['name'] for p in ports_of(ports, 'ControlPort', direction)]}")

    check_controls(ports)
    check_presets_and_version(description, re.findall(r"file://(\S+\.ttl)", description))
    binary = re.search(r"^\tBinary:\s+file://(.*)$", description, re.M)
    if check(binary is not None, "lv2info names no binary"):
        check_runtime_libraries(urllib.parse.unquote(binary.group(1).strip()))


# Each of the pedal's controls as an input control port, the way hosts show controls: symbol, name,
# default, range and, for the mode and the foot switch, their choices.
CONTROLS = [
    # symbol, name, default, minimum, maximum, choices
    ("boiler", "Boiler", 0.5, 0.0, 1.0, None),
    ("pressure", "Pressure", 0.5, 0.0, 1.0, None),
    ("firebox", "Firebox", 0.4, 0.0, 1.0, None),
    ("draft", "Draft", 0.3, 0.0, 1.0, None),
    ("volume", "Volume", 0.5, 0.0, 1.0, None),
    ("mode", "Mode", 0.0, 0.0, 2.0, {0.0: "Bridge", 1.0: "Rail", 2.0: "Ship"}),
    ("active", "Active", 1.0, 0.0, 1.0, "toggled"),
]


def check_controls(ports):
    inputs = {p["symbol"]: p for p in ports_of(ports, "ControlPort", "InputPort")}
    for symbol, name, default, minimum, maximum, choices in CONTROLS:
        port = inputs.get(symbol)
        if not check(port is not None, f"no input control port {symbol}; there are {sorted(inputs)}"):
            continue
        check(port["name"] == name, f"{symbol} is named {port['name']!r}, not {name!r}")
        shown = [float(port[key] or "nan") for key in ("default", "minimum", "maximum")]
        check(shown == [default, minimum, maximum], f"{name}: default, minimum, maximum {shown}, not {[default, minimum, maximum]}")
        if isinstance(choices, dict):
            check(port["scale points"] == choices, f"{name} offers {port['scale points']}, not {choices}")
            check(LV2_CORE + "enumeration" in port["properties"] and LV2_CORE + "integer" in port["properties"],
                  f"{name} is not an integer enumeration: {port['properties']}")
        elif choices == "toggled":
            check(LV2_CORE + "toggled" in port["properties"], f"{name} is not a toggle: {port['properties']}")


def check_presets_and_version(description, data_files):
    """Every preset the bundle lists has a name, and the bundle carries the product's version."""
    block = description.partition("\tPresets:")[2].partition("\tPort 0:")[0]
    # lv2info indents each label; an unnamed preset is an indented empty line, not a blank one.
    labels = [line.strip() for line in block.splitlines()[1:] if line != ""]
    check(labels and all(labels), f"a preset without a name among {labels}")
    turtle = ""
    for path in data_files:
        with open(urllib.parse.unquote(path), encoding="utf-8") as stream:
            turtle += stream.read()
    revision = re.search(r'doap:revision "([^"]*)"', turtle)
    check(revision is not None and revision.group(1) == PRODUCT_VERSION,
          f"the bundle's release is {revision.group(1) if revision else 'missing'}, not {PRODUCT_VERSION}")
    minor, micro = (re.search(r"lv2:" + kind + r"Version (\d+)", turtle) for kind in ("minor", "micro"))
    _, wanted_minor, wanted_micro = (int(part) for part in PRODUCT_VERSION.split("."))
    check(minor is not None and micro is not None and (int(minor.group(1)), int(micro.group(1))) == (wanted_minor, wanted_micro),
          f"lv2:minorVersion and lv2:microVersion do not say {PRODUCT_VERSION}")


def check_runtime_libraries(module):
    """Every library the module needs resolves."""
    linked = subprocess.run(["ldd", module], capture_output=True, text=True)
    check("not found" not in linked.stdout, f"the module needs libraries that are missing:\n{linked.stdout}")


# --- Audio through a host ----------------------------------------------------------------------

def amplitude_at(samples, frequency):
    """Goertzel over the whole list: the amplitude of one sinusoid."""
    coefficient = 2.0 * math.cos(2.0 * math.pi * frequency / SAMPLE_RATE)
    previous, before = 0.0, 0.0
    for value in samples:
        previous, before = value + coefficient * previous - before, previous
    return 2.0 * math.sqrt(max(previous * previous + before * before - coefficient * previous * before, 0.0)) / len(samples)


def distortion_db(samples):
    """Harmonics 2..10 against the fundamental, over whole periods."""
    periods = int(len(samples) * TONE_HZ / SAMPLE_RATE)
    whole = samples[:round(periods * SAMPLE_RATE / TONE_HZ)]
    fundamental = amplitude_at(whole, TONE_HZ)
    harmonics = math.sqrt(sum(amplitude_at(whole, k * TONE_HZ) ** 2 for k in range(2, HARMONICS_MEASURED + 1)))
    return 20.0 * math.log10(max(harmonics, 1e-12) / max(fundamental, 1e-12))


def play(host, bundle, uri, tone, channel_count, parameters, scratch):
    """The tone through the plug-in in the host: the output channels and the reported latency."""
    dry, wet = os.path.join(scratch, "dry.f32"), os.path.join(scratch, "wet.f32")
    with open(dry, "wb") as out:
        out.write(struct.pack(f"<{len(tone) * channel_count}f", *[v for v in tone for _ in range(channel_count)]))
    played = run([host, uri, str(SAMPLE_RATE), dry, wet] + parameters, bundle)
    if played.returncode != 0:
        return None, 0, played.stderr.strip()
    with open(wet, "rb") as stream:
        data = stream.read()
    values = struct.unpack(f"<{len(data) // 4}f", data)
    latency = int(float(re.search(r"latency (\S+)", played.stdout).group(1)))
    return [list(values[c::channel_count]) for c in range(channel_count)], latency, ""


# What each setting must do to a firmly played 220 Hz note: drive it, or (switched off) pass it
# untouched; whichever way the host passes the block length (Audacity's 8-byte integer, or none).
SETTINGS = [
    ("Bridge", [], "driven"),
    ("Ship", ["mode=2"], "driven"),
    ("Off", ["active=0"], "untouched"),
    ("Rail, block length as an 8-byte integer", ["mode=1", "block-length-option=int64"], "driven"),
    ("Bridge, no block length, runs of 10000", ["block-length-option=none"], "driven"),
]


def check_processing(bundle, uri, host):
    listed = run(["lv2info", uri], bundle)
    if not check(listed.returncode == 0, f"lv2info does not find {uri}"):
        return
    channel_count = len(ports_of(parse_ports(listed.stdout), "AudioPort", "InputPort"))
    step = 2.0 * math.pi * TONE_HZ / SAMPLE_RATE
    tone = [TONE_LEVEL * math.sin(step * n) for n in range(int(TONE_SECONDS * SAMPLE_RATE))]
    settled_from = int(SETTLED_FROM_SECONDS * SAMPLE_RATE)
    driven = {}
    with tempfile.TemporaryDirectory() as scratch:
        for label, parameters, expected in SETTINGS:
            channels, latency, error = play(host, bundle, uri, tone, channel_count, parameters, scratch)
            if not check(channels is not None, f"{label}: the host could not run the plug-in: {error}"):
                continue
            check(all(len(c) == len(tone) for c in channels),
                  f"{label}: {[len(c) for c in channels]} frames back for {len(tone)}")
            for index, channel in enumerate(channels):
                if not check(all(math.isfinite(v) for v in channel), f"{label}: channel {index} is not finite"):
                    continue
                settled = channel[settled_from:]
                level = math.sqrt(sum(v * v for v in settled) / len(settled))
                check(level > SILENCE_RMS, f"{label}: channel {index} is silent (RMS {level:.2e})")
                if expected == "driven":
                    distortion = distortion_db(settled)
                    check(distortion > LEAST_DISTORTION_DB,
                          f"{label}: channel {index} comes out as clean as it went in ({distortion:.1f} dB of harmonics)")
                else:
                    # Untouched, though perhaps delayed by the latency the pedal reports.
                    error_by_delay = [max(abs(channel[n] - tone[n - delay]) for n in range(settled_from, len(tone)))
                                      for delay in sorted({0, latency})]
                    check(min(error_by_delay) < UNTOUCHED_TOLERANCE,
                          f"{label}: channel {index} differs from the input by {min(error_by_delay):.2e}")
            if expected == "driven":
                driven[label] = channels[0][settled_from:]

        def rms_between(first, second):
            return math.sqrt(sum((a - b) ** 2 for a, b in zip(driven[first], driven[second])) / len(driven[first]))

        if "Bridge" in driven and "Ship" in driven:
            check(rms_between("Bridge", "Ship") > SILENCE_RMS,
                  "Bridge and Ship sound the same: the Mode parameter does not reach the pedal")
        # Cut into slices or not, the same run sounds the same.
        sliced = "Bridge, no block length, runs of 10000"
        if "Bridge" in driven and sliced in driven:
            check(rms_between("Bridge", sliced) < UNTOUCHED_TOLERANCE,
                  f"{sliced} sounds different from blocks of 512 ({rms_between('Bridge', sliced):.2e} RMS)")


# --- The quality choices through the saved state ----------------------------------------------

QUALITY_KEYS = ("oversamplingWhilePlaying", "oversamplingWhenRendering")
LATENCY_AT_4X, LATENCY_ABOVE_4X = 4, 5   # the slower choice's latency is reported, the quicker one padded


def saved_root(state_text):
    """The root element of the pedal's "VC2!" block in the wrapper's state text, or None."""
    block = juce_base64_decode(state_text)
    if block[:4] != b"VC2!":
        return None
    (length,) = struct.unpack_from("<I", block, 4)
    return ElementTree.fromstring(block[8:8 + length])


def with_root_attributes(state_text, attributes):
    """The same state with the given attributes on the block's root, as a session would hold it."""
    root = saved_root(state_text)
    for key, value in attributes.items():
        root.set(key, str(value))
    text = b'<?xml version="1.0" encoding="UTF-8"?> ' + ElementTree.tostring(root)
    return juce_base64_encode(b"VC2!" + struct.pack("<I", len(text)) + text + b"\0")


def states_printed(stdout):
    return {key: text for key, text in (line.split(" ", 2)[1:] for line in stdout.splitlines() if line.startswith("state "))}


def write_float_wav(path, channels):
    frames = len(channels[0])
    data = struct.pack(f"<{frames * len(channels)}f", *[channel[n] for n in range(frames) for channel in channels])
    form = struct.pack("<HHIIHH", 3, len(channels), SAMPLE_RATE, SAMPLE_RATE * 4 * len(channels), 4 * len(channels), 32)
    with open(path, "wb") as stream:
        stream.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(form) + 8 + len(data)) + b"WAVE"
                     + b"fmt " + struct.pack("<I", len(form)) + form + b"data" + struct.pack("<I", len(data)) + data)


def read_float_wav(path, channel_count):
    with open(path, "rb") as stream:
        data = stream.read()
    start = data.index(b"data") + 8
    (size,) = struct.unpack_from("<I", data, start - 4)
    values = struct.unpack(f"<{size // 4}f", data[start:start + size])
    return [list(values[c::channel_count]) for c in range(channel_count)]


# Loaded with rendering at 16x and playing left at 4x: what the host hears, and the renderer's
# render it must equal sample for sample, later by the padding of the quicker choice.
QUALITY_RUNS = [
    # label, extra host arguments, renderer options, delay
    ("freewheeling (offline)", ["freeWheeling=1"], ["--quality", "16"], 0),
    ("live", [], [], LATENCY_ABOVE_4X - LATENCY_AT_4X),
]


def check_quality(bundle, uri, host, renderer):
    listed = run(["lv2info", uri], bundle)
    if not check(listed.returncode == 0, f"lv2info does not find {uri}"):
        return
    channel_count = len(ports_of(parse_ports(listed.stdout), "AudioPort", "InputPort"))
    # A high note played hard, with a quieter one beating against it: harmonics far past the band.
    length = SAMPLE_RATE // 2
    tone = [[0.6 * math.sin(2 * math.pi * 1318.5 * n / SAMPLE_RATE)
             + 0.2 * math.sin(2 * math.pi * (1975.5 + 3 * c) * n / SAMPLE_RATE) for n in range(length)]
            for c in range(channel_count)]
    tone = [[struct.unpack("<f", struct.pack("<f", v))[0] for v in channel] for channel in tone]
    with tempfile.TemporaryDirectory() as scratch:
        dry, wet, dry_wav = (os.path.join(scratch, name) for name in ("dry.f32", "wet.f32", "dry.wav"))
        with open(dry, "wb") as out:
            out.write(struct.pack(f"<{length * channel_count}f", *[tone[c][n] for n in range(length) for c in range(channel_count)]))
        write_float_wav(dry_wav, tone)

        fresh = run([host, uri, str(SAMPLE_RATE), dry, wet, "print-state"], bundle)
        if not check(fresh.returncode == 0, f"the host could not run the plug-in: {fresh.stderr.strip()}"):
            return
        (state_key, fresh_text), = states_printed(fresh.stdout).items()
        check(not any(key in saved_root(fresh_text).attrib for key in QUALITY_KEYS),
              f"a fresh pedal saves quality choices: {saved_root(fresh_text).attrib}")
        state_file = os.path.join(scratch, "session.state")
        with open(state_file, "w", encoding="utf-8") as out:
            out.write(f"state {state_key} {with_root_attributes(fresh_text, {QUALITY_KEYS[1]: 16})}\n")

        for label, arguments, options, delay in QUALITY_RUNS:
            played = run([host, uri, str(SAMPLE_RATE), dry, wet, "restore-state=" + state_file, "print-state"] + arguments, bundle)
            if not check(played.returncode == 0, f"{label}: the host could not run the plug-in: {played.stderr.strip()}"):
                continue
            latency = int(float(re.search(r"latency (\S+)", played.stdout).group(1)))
            check(latency == LATENCY_ABOVE_4X, f"{label}: the latency port says {latency}, not {LATENCY_ABOVE_4X}")
            saved = saved_root(states_printed(played.stdout)[state_key]).attrib
            check(saved.get(QUALITY_KEYS[1]) == "16" and QUALITY_KEYS[0] not in saved,
                  f"{label}: the state saved again carries {saved}, not rendering at 16x alone")

            with open(wet, "rb") as stream:
                data = stream.read()
            values = struct.unpack(f"<{len(data) // 4}f", data)
            heard = [list(values[c::channel_count]) for c in range(channel_count)]
            rendered_file = os.path.join(scratch, "rendered.wav")
            rendering = subprocess.run([renderer, dry_wav, rendered_file, "--format", "float", "--block", "512"] + options,
                                       capture_output=True, text=True, timeout=120)
            if not check(rendering.returncode == 0, f"{label}: the renderer failed: {rendering.stderr.strip()}"):
                continue
            rendered = read_float_wav(rendered_file, channel_count)
            for c in range(channel_count):
                expected = [0.0] * delay + rendered[c][:length - delay]
                mismatches = [n for n in range(length) if heard[c][n] != expected[n]]
                check(not mismatches, f"{label}: channel {c} differs from cinderhaul-render {' '.join(options) or 'at 4x'}"
                      f" later by {delay}, first at sample {mismatches[0] if mismatches else 0} of {length},"
                      f" in {len(mismatches)} samples")


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in ("description", "processing", "quality"):
        sys.exit(__doc__)
    check_name, bundle, uri = sys.argv[1:4]
    if not os.path.isdir(bundle):
        sys.exit(f"no bundle at {bundle}: build CaldrithCinderhaul_LV2 first")
    if check_name == "description":
        check_description(bundle, uri)
    elif check_name == "quality":
        check_quality(bundle, uri, sys.argv[4], sys.argv[5])
    else:
        check_processing(bundle, uri, sys.argv[4])
    for failure in failures:
        print("FAILED:", failure)
    if not failures:
        print(f"{check_name}: all checks passed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
