#!/usr/bin/env python3
"""Writes a seeded test signal for adasmooth: steps, a slow sine and noise, x = 1..N.

Usage: make_signal.py N SEED OUTPUT [--digits D]
The first record is a header (the program skips it); then one "x y" pair per
record, y with D significant digits (17 by default), CR LF line ends.
"""
import math
import random
import sys


def main() -> None:
    args = sys.argv[1:]
    digits = 17
    if "--digits" in args:
        k = args.index("--digits")
        digits = int(args[k + 1])
        del args[k:k + 2]
    if len(args) != 3:
        sys.exit(__doc__)
    n, seed, path = int(args[0]), int(args[1]), args[2]
    rng = random.Random(seed)
    level, next_step = 0.0, 0
    period = max(n / 3.0, 1.0)
    fmt = "{:d} {:." + str(digits - 1) + "e}\r\n"
    with open(path, "w", newline="") as out:
        out.write("x y\r\n")
        chunk = []
        for i in range(1, n + 1):
            if i >= next_step:
                level = rng.uniform(-10.0, 10.0)
                next_step = i + rng.randint(max(n // 40, 1), max(n // 8, 2))
            y = level + 3.0 * math.sin(2.0 * math.pi * i / period) + rng.gauss(0.0, 1.0)
            chunk.append(fmt.format(i, y))
            if len(chunk) == 65536:
                out.write("".join(chunk))
                chunk.clear()
        out.write("".join(chunk))


if __name__ == "__main__":
    main()
