#!/usr/bin/env python3
"""A large smoothed float32 volume for the persistence bench, made in place.

Usage: smooth_volume.py OUT.npy SIDE|AxBxC [SIGMA] [SEED]

Uniform random values in [0, 1), blurred by a Gaussian of width SIGMA
(default 2) along each axis in turn (periodic, by FFT along that axis),
a few slices at a time, so that the volume is held once, as float32, beside
a chunk of a few hundred MB: 1024^3 takes 4 GB and about 5 GB at the peak.
The array is written straight into the .npy file, mapped.
"""

import math
import sys

import numpy as np


def main():
    out = sys.argv[1]
    shape = tuple(int(n) for n in sys.argv[2].split("x"))
    if len(shape) == 1:
        shape = shape * 3
    sigma = float(sys.argv[3]) if len(sys.argv) > 3 else 2.0
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    volume = np.lib.format.open_memmap(out, mode="w+", dtype=np.float32, shape=shape)
    rng = np.random.default_rng(seed)
    for k in range(shape[0]):
        volume[k] = rng.random(shape[1:], dtype=np.float32)
    for axis in range(3):
        side = shape[axis]
        gain = np.exp(-2.0 * (math.pi * sigma * np.fft.rfftfreq(side)) ** 2)
        # Slices across another axis, each blurred along `axis`.
        across = 0 if axis != 0 else 1
        chunk = max(1, (256 << 20) // (16 * shape[0] * shape[1] * shape[2] // shape[across]))
        for start in range(0, shape[across], chunk):
            index = [slice(None)] * 3
            index[across] = slice(start, min(shape[across], start + chunk))
            part = np.asarray(volume[tuple(index)], dtype=np.float32)
            shape_gain = [1, 1, 1]
            shape_gain[axis] = gain.size
            f = np.fft.rfft(part, axis=axis) * gain.reshape(shape_gain)
            volume[tuple(index)] = np.fft.irfft(f, n=side, axis=axis).astype(np.float32)
    volume.flush()


if __name__ == "__main__":
    main()
