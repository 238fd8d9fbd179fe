#!/usr/bin/env python3
"""Test signals for the README's plots, and the measurements taken from the pedal's renders.

    measure_pedal.py tone OUT.wav             a steady 220 Hz sine
    measure_pedal.py staircase OUT.wav        the same sine stepping up from -60 to 0 dBFS
    measure_pedal.py harmonics RENDER.wav     harmonic number, level in dB below the fundamental
    measure_pedal.py levels RENDER.wav        input RMS dBFS, output RMS dBFS, one line per step

The renders are read as the renderer's 32-bit float WAV, so levels above full scale survive.
"""
import math
import struct
import sys
import wave

SAMPLE_RATE = 48000
TONE_HZ = 220.0
TONE_LEVEL_DBFS = -12.0       # a guitar played firmly into a DI
TONE_SECONDS = 2.0
SETTLE_SECONDS = 1.0          # the supply sags and the sway moves; measure once they have settled
HARMONICS = 16
FLOOR_DB = -100.0             # where a harmonic counts as absent

STAIRCASE_LOWEST_DBFS = -60
STAIRCASE_STEP_DB = 2
STEP_SECONDS = 0.4
MEASURED_TAIL_OF_STEP = 0.5   # only the second half of a step: the first half lets the sag follow


def dbfs(amplitude):
    return 20.0 * math.log10(max(amplitude, 1e-12))


def sine(level_dbfs, seconds, phase=0.0):
    amplitude = 10.0 ** (level_dbfs / 20.0)
    step = 2.0 * math.pi * TONE_HZ / SAMPLE_RATE
    count = int(seconds * SAMPLE_RATE)
    return [amplitude * math.sin(phase + step * n) for n in range(count)], phase + step * count


def staircase_levels():
    return list(range(STAIRCASE_LOWEST_DBFS, 1, STAIRCASE_STEP_DB))


def write_pcm24(path, samples):
    full_scale = 2 ** 23 - 1
    frames = b"".join(round(value * full_scale).to_bytes(3, "little", signed=True) for value in samples)
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(3)
        out.setframerate(SAMPLE_RATE)
        out.writeframes(frames)


def read_float_wav(path):
    """The first channel of a 32-bit float WAV (plain or extensible header)."""
    with open(path, "rb") as stream:
        data = stream.read()
    if data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit(f"{path} is not a WAV file")
    position, channels, bits, frames = 12, 0, 0, None
    while position + 8 <= len(data):
        chunk_id, size = data[position:position + 4], struct.unpack_from("<I", data, position + 4)[0]
        body = position + 8
        if chunk_id == b"fmt ":
            channels, bits = struct.unpack_from("<H", data, body + 2)[0], struct.unpack_from("<H", data, body + 14)[0]
        elif chunk_id == b"data":
            frames = data[body:body + size]
        position = body + size + (size & 1)
    if bits != 32 or frames is None:
        sys.exit(f"{path}: expected 32-bit float samples (render with --format float)")
    values = struct.unpack(f"<{len(frames) // 4}f", frames)
    return list(values[::channels])


def rms(samples):
    return math.sqrt(sum(value * value for value in samples) / len(samples))


def harmonic_amplitude(samples, frequency):
    """Goertzel: the amplitude of one frequency over a whole number of its periods."""
    coefficient = 2.0 * math.cos(2.0 * math.pi * frequency / SAMPLE_RATE)
    previous, before = 0.0, 0.0
    for value in samples:
        previous, before = value + coefficient * previous - before, previous
    power = previous * previous + before * before - coefficient * previous * before
    return 2.0 * math.sqrt(max(power, 0.0)) / len(samples)


def print_harmonics(path):
    samples = read_float_wav(path)
    settled = samples[int(SETTLE_SECONDS * SAMPLE_RATE):]
    whole_periods = int(len(settled) * TONE_HZ / SAMPLE_RATE)
    settled = settled[:round(whole_periods * SAMPLE_RATE / TONE_HZ)]
    fundamental = harmonic_amplitude(settled, TONE_HZ)
    for number in range(1, HARMONICS + 1):
        relative = dbfs(harmonic_amplitude(settled, number * TONE_HZ)) - dbfs(fundamental)
        print(f"{number} {max(relative, FLOOR_DB):.2f}")


def print_levels(path):
    samples = read_float_wav(path)
    step_length = int(STEP_SECONDS * SAMPLE_RATE)
    measured_length = int(step_length * MEASURED_TAIL_OF_STEP)
    for index, level in enumerate(staircase_levels()):
        end = (index + 1) * step_length
        output = rms(samples[end - measured_length:end])
        print(f"{dbfs(10.0 ** (level / 20.0) / math.sqrt(2.0)):.2f} {dbfs(output):.2f}")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    command, path = sys.argv[1:]
    if command == "tone":
        write_pcm24(path, sine(TONE_LEVEL_DBFS, TONE_SECONDS)[0])
    elif command == "staircase":
        samples, phase = [], 0.0
        for level in staircase_levels():
            step, phase = sine(level, STEP_SECONDS, phase)
            samples += step
        write_pcm24(path, samples)
    elif command == "harmonics":
        print_harmonics(path)
    elif command == "levels":
        print_levels(path)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
