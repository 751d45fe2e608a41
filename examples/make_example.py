#!/usr/bin/env python3
"""Writes the example's data file, signal.txt: a noisy signal with steps.

Deterministic: its own linear congruential generator, so every run writes the
same bytes. Run it from this folder; datos.dat beside it names the files.
"""

PAIRS = 3000
# (first sample, level): the signal jumps to each level at its first sample.
STEPS = [(1, 0.0), (601, 5.0), (1101, -2.0), (1701, 8.0), (2301, 3.0), (2701, 3.0)]
NOISE = 0.6


def uniforms(seed):
    state = seed
    while True:
        state = (state * 1103515245 + 12345) % 2**31
        yield state / 2**31


def main():
    draw = uniforms(20240601)
    lines = ["     x          y\n"]
    for i in range(1, PAIRS + 1):
        level = [value for first, value in STEPS if first <= i][-1]
        # A slow ramp on the last plateau, so that not every segment is flat.
        if i >= 2701:
            level += (i - 2700) * 0.01
        # The sum of four uniforms, centred: close to a normal spread.
        noise = (sum(next(draw) for _ in range(4)) - 2.0) * NOISE
        lines.append(f"{i:6d} {level + noise:10.6f}\n")
    with open("signal.txt", "w", newline="\n") as out:
        out.writelines(lines)


if __name__ == "__main__":
    main()
