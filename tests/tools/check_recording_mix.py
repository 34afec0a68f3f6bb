#!/usr/bin/python3
"""Compares a recorded mix with the same mix made here from its sources.

Usage: check_recording_mix.py RECORDED.wav SOURCE GAIN [SOURCE GAIN ...]
Each SOURCE is a WAV file or raw mono 16-bit samples (.raw). Each source's
place in the recording is found by cross-correlation; the expected mix is the
sum of the sources at their places, scaled by their gains and clipped to 16
bits. Prints lag_i (samples), overlap (samples) and correlation (Pearson, over
the samples every source covers).
"""
import struct
import sys

import numpy as np


def read_samples(path):
    data = open(path, "rb").read()
    if not path.endswith(".wav"):
        return np.frombuffer(data[:len(data) // 2 * 2], dtype="<i2").astype(np.float64)
    pos = 12
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if cid == b"data":
            body = data[pos + 8:pos + 8 + size]
            return np.frombuffer(body[:len(body) // 2 * 2], dtype="<i2").astype(np.float64)
        pos += 8 + size + (size & 1)
    raise SystemExit("no data in " + path)


def lag_of(recorded, source):
    n = 1
    while n < len(recorded) + len(source):
        n *= 2
    spectrum = np.fft.rfft(recorded, n) * np.conj(np.fft.rfft(source, n))
    correlation = np.fft.irfft(spectrum, n)
    best = int(np.argmax(np.abs(correlation)))
    return best if best < n // 2 else best - n


def main():
    recorded = read_samples(sys.argv[1])
    pairs = list(zip(sys.argv[2::2], sys.argv[3::2]))
    expected = np.zeros(len(recorded))
    covered = np.ones(len(recorded), dtype=bool)
    for i, (path, gain) in enumerate(pairs):
        source = read_samples(path)
        lag = lag_of(recorded, source)
        print("lag_%d=%d" % (i, lag))
        placed = np.zeros(len(recorded))
        inside = np.zeros(len(recorded), dtype=bool)
        a, b = max(0, lag), min(len(recorded), lag + len(source))
        if b > a:
            placed[a:b] = source[a - lag:b - lag]
            inside[a:b] = True
        expected += np.trunc(placed * float(gain))
        covered &= inside
    expected = np.clip(expected, -32768, 32767)
    print("overlap=%d" % int(covered.sum()))
    if covered.sum() < 16:
        print("correlation=0")
        return
    print("correlation=%.6f" % np.corrcoef(recorded[covered], expected[covered])[0, 1])


main()
