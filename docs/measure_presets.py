#!/usr/bin/env python3
"""Measures the factory presets (or any settings) through the offline renderer, for the README's
preset table and for choosing the presets.

    docs/measure_presets.py BUILD_FOLDER                 every factory preset, as table rows
    docs/measure_presets.py BUILD_FOLDER -- ARGS...      one setting, given as renderer options

For each: the gain for a 220 Hz sine at -20 dBFS (output RMS over input RMS, once the supply has
settled), its third harmonic against the fundamental, and through the demo riff the output's RMS
level, its crest factor (peak over RMS) and its RMS frequency (the frequency of a sine with the
same ratio of slope to level: a rough centre of the spectrum, higher meaning brighter).
"""
import math
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measure_pedal as pedal  # noqa: E402

PROBE_LEVEL_DBFS = -20.0
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def render(build, source, target, options):
    subprocess.run([os.path.join(build, "tools", "render", "cinderhaul-render"), source, target,
                    "--format", "float", "--align", "--quiet"] + options, check=True)
    return pedal.read_float_wav(target)


def rms_frequency(samples):
    slope = math.sqrt(sum((b - a) ** 2 for a, b in zip(samples, samples[1:])) / (len(samples) - 1))
    return pedal.SAMPLE_RATE / math.pi * math.asin(min(1.0, slope / (2.0 * pedal.rms(samples))))


def measure(build, options, scratch):
    tone = os.path.join(scratch, "tone.wav")
    if not os.path.exists(tone):
        pedal.write_pcm24(tone, pedal.sine(PROBE_LEVEL_DBFS, pedal.TONE_SECONDS)[0])
        subprocess.run([sys.executable, os.path.join(ROOT, "tools", "demo", "pluck_phrase.py"),
                        os.path.join(scratch, "riff.wav")], check=True)
    out = render(build, tone, os.path.join(scratch, "tone-out.wav"), options)
    settled = out[int(pedal.SETTLE_SECONDS * pedal.SAMPLE_RATE):]
    periods = int(len(settled) * pedal.TONE_HZ / pedal.SAMPLE_RATE)
    settled = settled[:round(periods * pedal.SAMPLE_RATE / pedal.TONE_HZ)]
    gain = pedal.dbfs(pedal.rms(settled)) - (PROBE_LEVEL_DBFS - 20.0 * math.log10(math.sqrt(2.0)))
    third = (pedal.dbfs(pedal.harmonic_amplitude(settled, 3 * pedal.TONE_HZ))
             - pedal.dbfs(pedal.harmonic_amplitude(settled, pedal.TONE_HZ)))

    riff = render(build, os.path.join(scratch, "riff.wav"), os.path.join(scratch, "riff-out.wav"), options)
    level = pedal.rms(riff)
    crest = pedal.dbfs(max(abs(v) for v in riff)) - pedal.dbfs(level)
    return gain, third, pedal.dbfs(level), crest, rms_frequency(riff)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as scratch:
        if len(sys.argv) > 2 and sys.argv[2] == "--":
            settings = [(" ".join(sys.argv[3:]), "", sys.argv[3:])]
        else:
            listing = subprocess.run([os.path.join(build, "tools", "render", "cinderhaul-render"), "--list-presets"],
                                     capture_output=True, text=True, check=True).stdout.splitlines()
            settings = [(line[:17].strip(), line[17:25].strip(), ["--preset", line[:17].strip()]) for line in listing]
        print("| Preset | Mode | Gain, -20 dBFS sine | 3rd harmonic | Riff RMS | Crest | RMS frequency |")
        print("|---|---|---|---|---|---|---|")
        for name, mode, options in settings:
            gain, third, level, crest, frequency = measure(build, options, scratch)
            print(f"| {name} | {mode} | {gain:+.1f} dB | {third:.1f} dB | {level:.1f} dBFS | {crest:.1f} dB | {frequency:.0f} Hz |")


if __name__ == "__main__":
    main()
