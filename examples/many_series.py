#!/usr/bin/env python3
"""Smooths many series at once with Dask's distributed scheduler.

    many_series.py [--scheduler HOST:PORT] [--half-width M] [--min-half-width MMIN]
                   [--passes P] FILE...

Each FILE is a CSV file whose last column is a series (a header first); with
no FILE, 64 generated series are smoothed. Without --scheduler the series go
to a cluster of worker processes on this machine; with it, to the cluster of
that scheduler (started with `dask scheduler` on one host and `dask worker
HOST:PORT` on the others, each with adasmooth installed). Prints one line per
series: its name, N, the noise scale K and the residual sigma.
"""
import argparse

import numpy as np
import pandas as pd
from distributed import Client, LocalCluster

import adasmooth


def generated_series(count=64, length=200_000, seed=1):
    """Plateaus of random heights under Gaussian noise, one per name."""
    rng = np.random.default_rng(seed)
    for k in range(count):
        levels = np.repeat(rng.normal(0.0, 5.0, length // 1000 + 1), 1000)[:length]
        yield f"series {k + 1}", levels + rng.normal(0.0, 1.0, length)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scheduler", help="HOST:PORT of a running dask scheduler")
    parser.add_argument("--half-width", type=int, default=50)
    parser.add_argument("--min-half-width", type=int, default=5)
    parser.add_argument("--passes", type=int, default=3)
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()

    if args.files:
        named = [(path, pd.read_csv(path).iloc[:, -1]) for path in args.files]
    else:
        named = list(generated_series())
    names, series = zip(*named)

    # One thread per worker process: each call already spreads its local
    # dispersion over the worker's CPUs.
    cluster = None if args.scheduler else LocalCluster(threads_per_worker=1,
                                                        dashboard_address=None)
    with Client(args.scheduler or cluster) as client:
        futures = client.map(adasmooth.smooth, series, half_width=args.half_width,
                             min_half_width=args.min_half_width, passes=args.passes)
        for name, y, result in zip(names, series, client.gather(futures)):
            print(f"{name}: N={len(y)} K={result.noise_scale!r} "
                  f"sigma={result.residual_sigma!r}")
    if cluster is not None:
        cluster.close()


if __name__ == "__main__":
    main()
