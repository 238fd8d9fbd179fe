#!/usr/bin/env python3
"""How much of the pedal's output is aliasing, per mode and oversampling factor.

    tools/aliasing/measure_aliasing.py [--build DIR] [--factors 4 8 16 32]
    tools/aliasing/measure_aliasing.py --analyse RENDER.wav --frequency HZ

The first renders a 0.5-peak sine at each test frequency through cinderhaul-render (48 kHz,
mono, 3 s, Boiler 1, Draft 0, the other knobs at their defaults) in every mode at every factor,
and prints a Markdown table. The second measures one render of a sine of the given frequency.

The measure: over the last 2 s of the render, Hann-windowed and zero-padded to 131072 points,
the power between DC and 20 kHz that lies more than 60 Hz from every harmonic of the sine
(k times its frequency, k >= 1, up to 20 kHz), against all the power between DC and 20 kHz, in dB.
A clipper makes harmonics far above half the sample rate; whatever the oversampler's filters let
through folds back to frequencies that are no multiple of the input's, and that is what is left.
"""
import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fourier  # noqa: E402

SAMPLE_RATE = 48000
SINE_PEAK = 0.5
RENDER_SECONDS = 3.0
MEASURED_SECONDS = 2.0          # the last two: the supply has sagged and the resonators rung up
TRANSFORM_POINTS = 131072       # the next power of two above 2 s at 48 kHz
TOP_HZ = 20000.0
HARMONIC_GUARD_HZ = 60.0        # room for the window's skirt and slow wobbles of the tone
TEST_FREQUENCIES = (997.0, 2503.0, 4999.0)   # primes: their aliases fall between their harmonics
MODES = ("bridge", "rail", "ship")
FACTORS = (4, 8, 16, 32)
KNOBS = ("--boiler", "1", "--draft", "0")


def repository_root():
    return os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def sine(frequency, seconds, peak=SINE_PEAK):
    step = 2.0 * fourier.math.pi * frequency / SAMPLE_RATE
    return [peak * fourier.math.sin(step * n) for n in range(round(seconds * SAMPLE_RATE))]


def aliasing_db(samples, rate, frequency):
    """The share of the power up to 20 kHz that lies more than 60 Hz from every harmonic, in dB."""
    measured = samples[-round(MEASURED_SECONDS * rate):]
    window = fourier.hann(len(measured))
    powers = fourier.power_by_bin([s * w for s, w in zip(measured, window)], TRANSFORM_POINTS)
    bin_hz = rate / TRANSFORM_POINTS
    harmonics = [frequency * k for k in range(1, int(TOP_HZ // frequency) + 1)]
    total, aliased = 0.0, 0.0
    for index, power in enumerate(powers):
        bin_frequency = index * bin_hz
        if bin_frequency > TOP_HZ:
            break
        total += power
        if all(abs(bin_frequency - harmonic) > HARMONIC_GUARD_HZ for harmonic in harmonics):
            aliased += power
    return 10.0 * fourier.math.log10(max(aliased, 1e-300) / total)


def renderer_takes_quality(renderer):
    help_text = subprocess.run([renderer, "--help"], capture_output=True, text=True).stdout
    return "--quality" in help_text


def render(renderer, source, target, mode, factor, takes_quality):
    command = [renderer, source, target, "--mode", mode, *KNOBS, "--format", "float", "--quiet"]
    if takes_quality:
        command += ["--quality", str(factor)]
    subprocess.run(command, check=True)


def measure_all(renderer, factors):
    takes_quality = renderer_takes_quality(renderer)
    if not takes_quality and set(factors) != {4}:
        sys.exit(f"{renderer} has no --quality option, so it renders at 4x only: pass --factors 4")
    results = {}
    with tempfile.TemporaryDirectory() as scratch:
        for frequency in TEST_FREQUENCIES:
            source = os.path.join(scratch, f"sine-{frequency:g}.wav")
            fourier.write_float_wav(source, sine(frequency, RENDER_SECONDS), SAMPLE_RATE)
            for factor in factors:
                for mode in MODES:
                    target = os.path.join(scratch, f"{mode}-{factor}x-{frequency:g}.wav")
                    render(renderer, source, target, mode, factor, takes_quality)
                    samples, rate = fourier.read_float_wav(target)
                    results[mode, factor, frequency] = aliasing_db(samples, rate, frequency)
                    print(f"{mode} {factor}x {frequency:g} Hz: {results[mode, factor, frequency]:.1f} dB",
                          file=sys.stderr)
    return results


def print_table(results, factors):
    """One row per mode and frequency, one column per factor: a row reads as the factor rises."""
    print("| Mode | Sine | " + " | ".join(f"{factor}x" for factor in factors) + " |")
    print("|---|---|" + "---|" * len(factors))
    for mode in MODES:
        for frequency in TEST_FREQUENCIES:
            cells = " | ".join(f"{results[mode, factor, frequency]:.1f} dB" for factor in factors)
            print(f"| {mode.capitalize()} | {frequency:g} Hz | {cells} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(repository_root(), "build"),
                        help="the build folder holding tools/render/cinderhaul-render (./build)")
    parser.add_argument("--factors", type=int, nargs="+", default=list(FACTORS), choices=FACTORS,
                        help="oversampling factors to measure (all four)")
    parser.add_argument("--analyse", metavar="RENDER.wav", help="measure one float WAV render instead")
    parser.add_argument("--frequency", type=float, help="the sine's frequency in the render, with --analyse")
    arguments = parser.parse_args()

    if arguments.analyse:
        if arguments.frequency is None:
            parser.error("--analyse needs --frequency")
        samples, rate = fourier.read_float_wav(arguments.analyse)
        print(f"{aliasing_db(samples, rate, arguments.frequency):.2f} dB")
        return

    renderer = os.path.join(arguments.build, "tools", "render", "cinderhaul-render")
    if not os.access(renderer, os.X_OK):
        sys.exit(f"no renderer at {renderer}: build the cinderhaul-render target first")
    factors = sorted(set(arguments.factors))
    print_table(measure_all(renderer, factors), factors)


if __name__ == "__main__":
    main()
