#!/usr/bin/env python3
"""Writes the demo phrase: a short plucked-string riff, the same on every run, as a mono WAV.

A Karplus-Strong string stands in for a guitar's DI signal, so the demo needs no recording:
a burst of noise circulates in a delay line one period long and an averaging filter takes the
brightness out of it a little on every pass, the way a real string loses its highs first.

    tools/demo/pluck_phrase.py OUT.wav
"""
import random
import struct
import sys
import wave

SAMPLE_RATE = 48000
PHRASE_SECONDS = 6.0
BEATS_PER_MINUTE = 132
NOISE_SEED = 1889             # any fixed seed: the phrase must not change between runs
PEAK_LEVEL_DBFS = -6.0        # about where a hot single-coil DI peaks
OPEN_STRING_LOSS = 0.996      # per pass of the delay line: lets open notes ring for seconds
MUTED_STRING_LOSS = 0.90      # once a note is let go of, it dies within a few periods
PICK_SOFTNESS = 0.5           # one-pole smoothing of the noise burst: a pick, not a click

# (beat it starts on, MIDI notes sounding together, beats it is held): an E-minor riff that
# ends on an open power chord left to ring, so the demo has both chugs and a sustained tail.
RIFF = [
    (0.0, [40, 47], 0.5), (0.5, [40, 47], 0.5), (1.0, [43, 50], 0.5), (1.5, [40, 47], 0.5),
    (2.0, [45, 52], 1.0), (3.0, [40], 0.25), (3.25, [40], 0.25), (3.5, [47], 0.5),
    (4.0, [50, 57], 0.5), (4.5, [48, 55], 0.5), (5.0, [47, 54], 0.5), (5.5, [45, 52], 0.5),
    (6.0, [40, 47, 52], 7.0),
]


def midi_to_hz(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


def pluck(frequency, held_samples, total_samples, noise):
    """One string plucked at sample 0, held for held_samples, then damped."""
    period = max(2, round(SAMPLE_RATE / frequency))
    line = []
    smoothed = 0.0
    for _ in range(period):
        smoothed += PICK_SOFTNESS * (noise.uniform(-1.0, 1.0) - smoothed)
        line.append(smoothed)
    out = [0.0] * total_samples
    position = 0
    for n in range(total_samples):
        loss = OPEN_STRING_LOSS if n < held_samples else MUTED_STRING_LOSS
        following = (position + 1) % period
        current = line[position]
        line[position] = loss * 0.5 * (current + line[following])
        out[n] = current
        position = following
    return out


def render_phrase():
    total = int(PHRASE_SECONDS * SAMPLE_RATE)
    samples_per_beat = SAMPLE_RATE * 60.0 / BEATS_PER_MINUTE
    noise = random.Random(NOISE_SEED)
    mix = [0.0] * total
    for start_beat, notes, held_beats in RIFF:
        start = int(start_beat * samples_per_beat)
        if start >= total:
            continue
        length = total - start
        held = int(held_beats * samples_per_beat)
        for note in notes:
            for n, value in enumerate(pluck(midi_to_hz(note), held, length, noise)):
                mix[start + n] += value
    peak = max(abs(value) for value in mix) or 1.0
    gain = 10.0 ** (PEAK_LEVEL_DBFS / 20.0) / peak
    return [value * gain for value in mix]


def write_wav(path, samples):
    full_scale = 32767
    frames = b"".join(struct.pack("<h", round(value * full_scale)) for value in samples)
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(SAMPLE_RATE)
        out.writeframes(frames)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: pluck_phrase.py OUT.wav")
    write_wav(sys.argv[1], render_phrase())


if __name__ == "__main__":
    main()
