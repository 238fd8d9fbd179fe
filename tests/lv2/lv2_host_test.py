#!/usr/bin/env python3
"""The pedal's LV2 bundle as LV2 hosts see it, with only the built bundle on LV2_PATH.

    lv2_host_test.py description BUNDLE URI        lv2info reads it: name, ports, controls, presets, version, libraries
    lv2_host_test.py processing BUNDLE URI HOST    a sine through it in a lilv host, in five settings
"""
import math
import os
import re
import struct
import subprocess
import sys
import tempfile
import urllib.parse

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


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in ("description", "processing"):
        sys.exit(__doc__)
    check_name, bundle, uri = sys.argv[1:4]
    if not os.path.isdir(bundle):
        sys.exit(f"no bundle at {bundle}: build CaldrithCinderhaul_LV2 first")
    if check_name == "description":
        check_description(bundle, uri)
    else:
        check_processing(bundle, uri, sys.argv[4])
    for failure in failures:
        print("FAILED:", failure)
    if not failures:
        print(f"{check_name}: all checks passed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
