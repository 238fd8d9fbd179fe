"""The few signal tools the aliasing measurements share: WAV files in and out, a Hann window and an
exact FFT, in plain Python so that nothing beyond the standard library is needed.

The FFT is an exact discrete Fourier transform of a power-of-two length (radix 2, split into even
and odd samples recursively); a real signal is packed two samples to a complex value, so a real
transform of N points costs one complex transform of N/2.
"""
import cmath
import math
import struct
import sys
import wave


def read_float_wav(path):
    """The first channel of a 32-bit float WAV (plain or extensible header), and its rate."""
    with open(path, "rb") as stream:
        data = stream.read()
    if data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit(f"{path} is not a WAV file")
    position, channels, rate, bits, frames = 12, 0, 0, 0, None
    while position + 8 <= len(data):
        chunk_id, size = data[position:position + 4], struct.unpack_from("<I", data, position + 4)[0]
        body = position + 8
        if chunk_id == b"fmt ":
            channels, rate = struct.unpack_from("<HI", data, body + 2)
            bits = struct.unpack_from("<H", data, body + 14)[0]
        elif chunk_id == b"data":
            frames = data[body:body + size]
        position = body + size + (size & 1)
    if bits != 32 or frames is None:
        sys.exit(f"{path}: expected 32-bit float samples (render with --format float)")
    values = struct.unpack(f"<{len(frames) // 4}f", frames)
    return list(values[::channels]), rate


def write_float_wav(path, samples, rate):
    """A mono 32-bit float WAV: the test signals go in without being rounded to integers."""
    frames = struct.pack(f"<{len(samples)}f", *samples)
    format_chunk = struct.pack("<HHIIHH", 3, 1, rate, rate * 4, 4, 32)
    body = (b"WAVE" + b"fmt " + struct.pack("<I", len(format_chunk)) + format_chunk
            + b"fact" + struct.pack("<II", 4, len(samples))
            + b"data" + struct.pack("<I", len(frames)) + frames)
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def hann(length):
    """The symmetric Hann window: zero at both ends of the samples analysed."""
    if length == 1:
        return [1.0]
    step = 2.0 * math.pi / (length - 1)
    return [0.5 - 0.5 * math.cos(step * n) for n in range(length)]


_twiddles = {}


def _twiddles_for(length):
    if length not in _twiddles:
        _twiddles[length] = [cmath.exp(-2j * math.pi * k / length) for k in range(length // 2)]
    return _twiddles[length]


def fft(values):
    """The DFT of a power-of-two number of complex values: X[k] = sum x[n] e^(-2 pi i k n / N)."""
    length = len(values)
    if length & (length - 1):
        raise ValueError(f"fft needs a power-of-two length, not {length}")
    return _fft(list(values), _twiddles_for(length), 1)


def _fft(values, twiddles, stride):
    length = len(values)
    if length == 1:
        return values
    even = _fft(values[0::2], twiddles, stride * 2)
    odd = _fft(values[1::2], twiddles, stride * 2)
    turned = [twiddles[k * stride] * odd[k] for k in range(length // 2)]
    return [e + t for e, t in zip(even, turned)] + [e - t for e, t in zip(even, turned)]


def power_by_bin(samples, length):
    """|X[k]|^2 for k = 0 .. length/2 of the real samples zero-padded to length points."""
    if len(samples) > length:
        raise ValueError("more samples than transform points")
    padded = list(samples) + [0.0] * (length - len(samples))
    half = length // 2
    packed = fft([complex(padded[2 * n], padded[2 * n + 1]) for n in range(half)])
    twiddles = _twiddles_for(length)
    powers = []
    for k in range(half + 1):
        # Split the packed transform into the even samples' and the odd samples' transforms.
        z = packed[k % half]
        mirrored = packed[(half - k) % half].conjugate()
        even = (z + mirrored) * 0.5
        odd = (z - mirrored) * -0.5j
        turn = twiddles[k] if k < half else -1.0
        value = even + turn * odd
        powers.append(value.real * value.real + value.imag * value.imag)
    return powers
