#!/usr/bin/env python3
"""A sine sweep for the aliasing pictures, and its render's levels by time and frequency, for gnuplot.

    sweep_picture.py sweep OUT.wav                  8 s, 100 Hz to 16 kHz, logarithmic, 0.5 peak
    sweep_picture.py levels RENDER.wav OUT.bin      the render's levels by band and frame, in dB

The levels are written as 32-bit floats, one row per frequency band from 0 Hz up to half the
sample rate and one column per frame, for gnuplot's `binary array=(COLUMNS,ROWS)`; the levels
command prints the array's size, its steps and the time of its first column, and on standard error
the median level from 1 to 20 kHz (most of that area lies between the harmonics, so it tells how
much haze there is). Levels are in dB against a full-scale sine, so every picture shares one colour
scale. Each frame is 1024 samples under a four-term Blackman-Harris window, whose skirt lies 92 dB
down, so the sweep's own skirt does not hide aliases 80 or 100 dB below it as a Hann window's would.
"""
import math
import struct
import sys
import os

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fourier  # noqa: E402

SAMPLE_RATE = 48000
SWEEP_SECONDS = 8.0
SWEEP_FROM_HZ = 100.0
SWEEP_TO_HZ = 16000.0
SWEEP_PEAK = 0.5
FRAME = 1024                  # 47 Hz bands; the sweep moves less than a band per frame below 2 kHz
FRAME_STEP = 800              # 480 frames over 8 s: one per pixel of a 480-pixel picture
FLOOR_DB = -200.0
SUMMARY_BAND_HZ = (1000.0, 20000.0)


def logarithmic_sweep():
    """Equal time per octave: the phase integrates f(t) = from * (to / from) ^ (t / length)."""
    growth = math.log(SWEEP_TO_HZ / SWEEP_FROM_HZ) / SWEEP_SECONDS
    scale = 2.0 * math.pi * SWEEP_FROM_HZ / growth
    count = round(SWEEP_SECONDS * SAMPLE_RATE)
    return [SWEEP_PEAK * math.sin(scale * (math.exp(growth * n / SAMPLE_RATE) - 1.0)) for n in range(count)]


def blackman_harris(length):
    weights = (0.35875, 0.48829, 0.14128, 0.01168)
    step = 2.0 * math.pi / length
    return [weights[0] - weights[1] * math.cos(step * n) + weights[2] * math.cos(2 * step * n)
            - weights[3] * math.cos(3 * step * n) for n in range(length)]


def levels_over_time(samples):
    """Rows of dB per band (FRAME/2 + 1 of them), each with one value per frame."""
    window = blackman_harris(FRAME)
    # A full-scale sine centred on a band reads 0 dB.
    full_scale_power = (sum(window) / 2.0) ** 2
    frames = []
    for start in range(0, len(samples) - FRAME + 1, FRAME_STEP):
        powers = fourier.power_by_bin([s * w for s, w in zip(samples[start:start + FRAME], window)], FRAME)
        frames.append([max(10.0 * math.log10(max(p, 1e-300) / full_scale_power), FLOOR_DB) for p in powers])
    return [[frame[band] for frame in frames] for band in range(FRAME // 2 + 1)]


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "sweep":
        fourier.write_float_wav(sys.argv[2], logarithmic_sweep(), SAMPLE_RATE)
    elif len(sys.argv) == 4 and sys.argv[1] == "levels":
        samples, rate = fourier.read_float_wav(sys.argv[2])
        rows = levels_over_time(samples)
        with open(sys.argv[3], "wb") as out:
            for row in rows:
                out.write(struct.pack(f"<{len(row)}f", *row))
        # What gnuplot needs to place the array: columns, rows, seconds per column, Hz per row,
        # and the time of the first column (the middle of the first frame).
        print(len(rows[0]), len(rows), FRAME_STEP / rate, rate / FRAME, FRAME / 2 / rate)
        low, high = SUMMARY_BAND_HZ
        levels = sorted(level for band, row in enumerate(rows) if low <= band * rate / FRAME <= high for level in row)
        print(f"{os.path.basename(sys.argv[2])}: median level from {low / 1000:g} to {high / 1000:g} kHz {levels[len(levels) // 2]:.0f} dB",
              file=sys.stderr)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
