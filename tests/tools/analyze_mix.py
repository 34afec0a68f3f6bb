#!/usr/bin/python3
"""Measures a rendered mix (a float or 16-bit PCM WAV, any channel count).

Usage: analyze_mix.py FILE [START END]
Prints key=value lines: the rate, for each channel c the active span
(start_c, end_c: first and last 1 ms window above the threshold), the longest
silent gap inside it (gap_c, seconds), its RMS (rms_c) and dominant frequency
(freq_c) over START..END seconds of the file (default: the active span).
"""
import struct
import sys

import numpy as np


def read_wav(path):
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit("not a WAV file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            tag, channels, rate = struct.unpack("<HHI", body[:8])
            bits = struct.unpack("<H", body[14:16])[0]
            if tag == 0xFFFE:
                tag = struct.unpack("<H", body[24:26])[0]
            fmt = (tag, channels, rate, bits)
        elif cid == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    tag, channels, rate, bits = fmt
    if tag == 3:
        x = np.frombuffer(samples[:len(samples) // 4 * 4], dtype="<f4").astype(np.float64)
    elif bits == 32:
        x = np.frombuffer(samples[:len(samples) // 4 * 4], dtype="<i4").astype(np.float64) / 2147483648.0
    else:
        x = np.frombuffer(samples[:len(samples) // 2 * 2], dtype="<i2").astype(np.float64) / 32768.0
    x = x[:len(x) // channels * channels].reshape(-1, channels)
    return x, rate


def main():
    x, rate = read_wav(sys.argv[1])
    window = max(1, rate // 1000)
    print("rate=%d" % rate)
    print("seconds=%.6f" % (len(x) / rate))
    for c in range(x.shape[1]):
        s = x[:, c]
        n = len(s) // window
        env = np.abs(s[:n * window]).reshape(n, window).max(axis=1) if n else np.zeros(0)
        active = np.nonzero(env > 1e-3)[0]
        if len(active) == 0:
            print("start_%d=-1\nend_%d=-1\ngap_%d=0\nrms_%d=0\nfreq_%d=0" % (c, c, c, c, c))
            continue
        first, last = active[0], active[-1]
        silent = env[first:last + 1] <= 1e-3
        gap, run = 0, 0
        for quiet in silent:
            run = run + 1 if quiet else 0
            gap = max(gap, run)
        if len(sys.argv) > 3:
            a, b = int(float(sys.argv[2]) * rate), int(float(sys.argv[3]) * rate)
        else:
            a, b = first * window, (last + 1) * window
        seg = s[a:b]
        rms = float(np.sqrt(np.mean(seg ** 2))) if len(seg) else 0.0
        freq = 0.0
        if len(seg) > 16:
            spectrum = np.abs(np.fft.rfft(seg * np.hanning(len(seg))))
            freq = float(np.argmax(spectrum[1:]) + 1) * rate / len(seg)
        print("start_%d=%.6f" % (c, first * window / rate))
        print("end_%d=%.6f" % (c, (last + 1) * window / rate))
        print("gap_%d=%.6f" % (c, gap * window / rate))
        print("rms_%d=%.6f" % (c, rms))
        print("freq_%d=%.3f" % (c, freq))


main()
