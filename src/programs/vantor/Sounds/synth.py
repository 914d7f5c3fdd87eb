#!/usr/bin/env python3
"""Writes the lock and unlock sounds: short tones made here from sines, 48 kHz mono 16-bit.

usage: synth.py <output folder>
"""
import math
import os
import struct
import sys
import wave

RATE = 48000


def write(path, samples):
    peak = max(abs(s) for s in samples) or 1.0
    scale = 0.8 / peak
    frames = b"".join(struct.pack("<h", int(round(max(-1.0, min(1.0, s * scale)) * 32767))) for s in samples)
    tmp = path + ".tmp"
    with wave.open(tmp, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)
    os.replace(tmp, path)


def envelope(t, attack, decay):
    rise = min(1.0, t / attack)
    return rise * math.exp(-t / decay)


def lock():
    # A small bright bell: a high partial and its inharmonic neighbour, fading fast.
    n = int(0.22 * RATE)
    out = []
    for i in range(n):
        t = i / RATE
        s = (math.sin(2 * math.pi * 2093.0 * t)
             + 0.45 * math.sin(2 * math.pi * 5441.8 * t) * math.exp(-t / 0.02)
             + 0.2 * math.sin(2 * math.pi * 3139.5 * t))
        out.append(s * envelope(t, 0.002, 0.045))
    return out


def unlock():
    # A soft drop: a sine gliding down an octave and a half, gone in under a tenth of a second.
    n = int(0.11 * RATE)
    out = []
    phase = 0.0
    for i in range(n):
        t = i / RATE
        f = 320.0 + 660.0 * math.exp(-t / 0.018)
        phase += 2 * math.pi * f / RATE
        out.append(math.sin(phase) * envelope(t, 0.003, 0.028))
    return out


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    write(os.path.join(folder, "lock.wav"), lock())
    write(os.path.join(folder, "unlock.wav"), unlock())


if __name__ == "__main__":
    main()
