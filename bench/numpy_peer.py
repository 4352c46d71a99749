#!/usr/bin/python3
"""A peer of the network's step in vectorised NumPy, for timing only (its sums are not taken in the
network's order, so its bits are not the network's): the network of the benchmarks' long batch run
(10 input units, 10 avalanche units, an 8 by 8 grid, ten letters, the default parameters), trained
for a number of sequences; prints the time per step.

    bench/numpy_peer.py [sequences] [repetitions]
"""
import sys
import time

import numpy as np

LETTERS = [
    [0x3C, 0x66, 0xC3, 0xC3, 0xFF, 0xC3, 0xC3, 0x00], [0xFC, 0xC6, 0xC6, 0xFC, 0xC6, 0xC6, 0xFC, 0x00],
    [0x3E, 0x63, 0xC0, 0xC0, 0xC0, 0x63, 0x3E, 0x00], [0xF8, 0xCC, 0xC6, 0xC6, 0xC6, 0xCC, 0xF8, 0x00],
    [0xFE, 0xC0, 0xC0, 0xFC, 0xC0, 0xC0, 0xFE, 0x00], [0xFE, 0xC0, 0xC0, 0xFC, 0xC0, 0xC0, 0xC0, 0x00],
    [0x3E, 0x63, 0xC0, 0xCF, 0xC3, 0x63, 0x3F, 0x00], [0xC3, 0xC3, 0xC3, 0xFF, 0xC3, 0xC3, 0xC3, 0x00],
    [0x7E, 0x18, 0x18, 0x18, 0x18, 0x18, 0x7E, 0x00], [0x0F, 0x06, 0x06, 0x06, 0xC6, 0xC6, 0x7C, 0x00],
]

f32 = np.float32
IN, MID, CELLS, PATTERNS = 10, 10, 64, 10
ACTIVITY, THRESHOLD, FORGETTING, GAIN = f32(0.5), f32(0.3), f32(0.1), f32(0.35)
ACTIVITY2, THRESHOLD2, FORGETTING2, GAIN2 = f32(0.95), f32(0.25), f32(0.1), f32(0.05)


def run(sequences, train=True):
    rng = np.random.default_rng(1)
    w1 = rng.uniform(-0.25, 0.25, (MID, IN)).astype(f32)
    lateral = rng.uniform(-0.25, 0.25, (MID, MID)).astype(f32)
    np.fill_diagonal(lateral, 0)  # a unit never feeds itself
    w2 = rng.uniform(-0.25, 0.25, (CELLS, MID)).astype(f32)
    stimulus = np.array([(10 - j) / 10 for j in range(IN)], dtype=f32)
    patterns = np.array([[(LETTERS[p][y] >> (7 - x)) & 1 for x in range(8) for y in range(8)]
                         for p in range(PATTERNS)], dtype=f32)
    a3 = np.zeros(CELLS, dtype=f32)
    steps = 0
    started = time.perf_counter()
    for _ in range(sequences):
        a1 = stimulus.copy()
        p1 = np.zeros(IN, dtype=f32)
        a2 = np.zeros(MID, dtype=f32)
        p2 = np.zeros(MID, dtype=f32)
        free = np.ones(MID, dtype=bool)
        for p in range(PATTERNS):
            ext = patterns[p]
            # The avalanche layer: decay, input and lateral sums.
            a2 = a2 - p2 * ACTIVITY
            signal = np.where(p2 > THRESHOLD, p2 - THRESHOLD, f32(0))
            a2 = a2 + (w1 @ p1 + lateral @ signal)
            # The winner among the units not yet on the list.
            if free.any():
                winner = int(np.argmax(np.where(free, a2, -np.inf)))
                free[winner] = False
            a2 = np.maximum(a2 - p2 * ACTIVITY, f32(0))
            a2[winner] = 1
            # The grid.
            a3 = a3 - a3 * ACTIVITY2
            if train:
                a3 = a3 + (ext - a3)
            else:
                a3 = a3 + w2 @ np.where(p2 > THRESHOLD2, p2 - THRESHOLD2, f32(0))
            if train:
                above1 = np.where(p1 > THRESHOLD, p1 - THRESHOLD, f32(0))
                w1 += np.outer(a2 * GAIN, above1) - w1 * FORGETTING
                above2 = np.where(p2 > THRESHOLD2, p2 - THRESHOLD2, f32(0))
                w2 += np.outer(a3 * GAIN2, above2) - w2 * FORGETTING2
            # The end of the step.
            p2 = a2.copy()
            p1 = a1.copy()
            a1 = a1 - a1 * ACTIVITY
            steps += 1
    elapsed = time.perf_counter() - started
    return elapsed / steps


def main():
    sequences = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    repetitions = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    with np.errstate(all="ignore"):
        times = [run(sequences) for _ in range(repetitions)]
    ns = sorted(t * 1e9 for t in times)
    print(f"numpy {np.__version__}: training step {ns[0]:.0f} ns minimum, {ns[len(ns) // 2]:.0f} median, "
          f"{ns[-1]:.0f} maximum over {repetitions} runs of {sequences} sequences")


if __name__ == "__main__":
    main()
