#!/usr/bin/env python3
"""Soak check: many back-to-back runs of adasmooth in one working directory.

Makes a few varied inputs (sizes from a header alone to a million pairs; steps,
a slow wave and noise; plain, exponent, comma, tab and CR LF forms), then runs
the program on them in turn, always in the same folder, so that every run
overwrites result files that an earlier run on another input left, longer or
shorter. Each run must end with status 0 and nothing on the standard error
stream, and write as many records to each result file as its count line
says (a run that loads no pair leaves the files as they were); its result files and console lines (the elapsed-time line aside) must
be identical to those of the first run on the same input. Prints a summary
and exits with 1 on any difference.

    bench/soak.py [--program build/release/adasmooth] [--runs 200] [--keep]
"""

import argparse
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time


def make_input(seed, pairs, style):
    """The data file's text: a header, then `pairs` records in `style`."""
    rng = random.Random(seed)
    lines = ["    x        y   generated input %d" % seed]
    level = 0.0
    for i in range(1, pairs + 1):
        if rng.random() < 0.002:
            level = rng.uniform(-50.0, 50.0)
        y = level + 10.0 * math.sin(i / 700.0) + rng.gauss(0.0, 3.0)
        if style == "plain":
            lines.append("%d %.6f" % (i, y))
        elif style == "exponent":
            lines.append("%.9E %.12E" % (i, y))
        elif style == "comma":
            lines.append("%d,%.4f, comment %d" % (i, y, i))
        elif style == "tab":
            lines.append("\t%d\t%.17g" % (i, y))
        elif style == "crlf":
            lines.append("%d %.3f\r" % (i, y))
        else:
            raise ValueError(style)
    return "\n".join(lines) + "\n"


# (name, pairs, style, half_width, min_half_width, pass_count)
INPUTS = [
    ("header-only", 0, "plain", 3, 1, 1),
    ("one-pair", 1, "plain", 3, 0, 2),
    ("small-plain", 2_000, "plain", 10, 2, 1),
    ("mid-exponent", 50_000, "exponent", 25, 5, 2),
    ("mid-comma", 80_000, "comma", 8, 8, 3),
    ("mid-tab", 120_000, "tab", 40, 0, 1),
    ("mid-crlf", 30_000, "crlf", 0, 0, 1),
    ("large-plain", 1_000_000, "plain", 5, 1, 1),
]


def control_text(name, half_width, min_half_width, pass_count):
    return "%s\ncentred.txt\n'adaptive out.txt'\n%d\n%d\n%d\n" % (
        name, half_width, min_half_width, pass_count)


def read_or_none(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def run_once(program, directory):
    completed = subprocess.run([program], cwd=directory, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    lines = completed.stdout.decode("latin-1").split("\r\n")
    console = [line for line in lines if not line.startswith(" Tiempo de CPU=")]
    centred = read_or_none(os.path.join(directory, "centred.txt"))
    adaptive = read_or_none(os.path.join(directory, "adaptive out.txt"))
    return completed.returncode, completed.stderr, console, lines, centred, adaptive


def complete(status, err, lines, centred, adaptive, before):
    """Why a run's output is not complete, or None. `before` holds the result
    files as they were before the run."""
    if status != 0:
        return "exit status %d" % status
    if err:
        return "standard error: %r" % err[:200]
    if len(lines) != 4 or lines[3] != "" or not lines[0].startswith(" Numero de datos="):
        return "console: %r" % lines[:4]
    count = int(lines[0][len(" Numero de datos="):])
    if count == 0:
        # No record written: an existing file keeps its content, a missing one is made empty.
        for name, text, old in (("centred", centred, before[0]), ("adaptive", adaptive, before[1])):
            if text != (old if old is not None else b""):
                return "%s file changed by a run that wrote no record" % name
        return None
    for name, text in (("centred", centred), ("adaptive", adaptive)):
        if text is None:
            return "%s file missing" % name
        if text.count(b"\r\n") != count or (text and not text.endswith(b"\r\n")):
            return "%s file holds %d records for a count of %d" % (name, text.count(b"\r\n"), count)
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default="build/release/adasmooth")
    parser.add_argument("--runs", type=int, default=200)
    parser.add_argument("--keep", action="store_true", help="keep the working directory")
    args = parser.parse_args()
    program = os.path.abspath(args.program)

    directory = tempfile.mkdtemp(prefix="adasmooth_soak_")
    for seed, (name, pairs, style, *_rest) in enumerate(INPUTS):
        with open(os.path.join(directory, name + ".dat"), "w", newline="") as f:
            f.write(make_input(seed, pairs, style))

    first = {}
    failures = []
    started = time.monotonic()
    order = random.Random(2024)
    for run in range(args.runs):
        # Each input comes up in turn, then in a shuffled order.
        index = run if run < len(INPUTS) else order.randrange(len(INPUTS))
        name, pairs, _style, half_width, min_half_width, pass_count = INPUTS[index]
        with open(os.path.join(directory, "datos.dat"), "w") as f:
            f.write(control_text(name + ".dat", half_width, min_half_width, pass_count))
        before = (read_or_none(os.path.join(directory, "centred.txt")),
                  read_or_none(os.path.join(directory, "adaptive out.txt")))
        status, err, console, lines, centred, adaptive = run_once(program, directory)
        fault = complete(status, err, lines, centred, adaptive, before)
        if fault is None:
            result = (console, centred, adaptive) if pairs else (console,)
            if name not in first:
                first[name] = result
            elif result != first[name]:
                fault = "differs from the first run on this input"
        if fault is not None:
            failures.append("run %d (%s): %s" % (run + 1, name, fault))

    elapsed = time.monotonic() - started
    print("soak: %d runs of %d inputs in %.1f s in %s" % (args.runs, len(INPUTS), elapsed, directory))
    for line in failures:
        print("soak: " + line)
    print("soak: %s" % ("every run complete and identical to the first on its input"
                        if not failures else "%d runs failed" % len(failures)))
    if not args.keep:
        shutil.rmtree(directory, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
