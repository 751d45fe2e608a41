#!/usr/bin/env python3
"""Benchmarks of the Python module adasmooth, as paired ratios on a shared machine.

    python_bench.py fixed-window   adasmooth.smooth on 2,000,000 samples at
                                   (50, 5, 3) beside numpy_job.py's compute part
                                   and the fixed-window tools of numpy users
                                   (window 101)
    python_bench.py phases         adasmooth.smooth on 2,000,000 samples at
                                   (50, 5, 3) beside the program's smoothing
                                   phases on the same series (the probe
                                   smoothing_phases_probe, a fresh process per
                                   round, as a run has them)
    python_bench.py memory         the peak memory of one call, in a fresh process
    python_bench.py many-series    64 series of 200,000 samples: a plain loop,
                                   Dask on threads, Dask on a local cluster
    python_bench.py fixed-cost     one call on 20,000 samples at (50, 5, 3)
                                   beside bottleneck's move_mean x3 + move_std
                                   (window 101), and on 2,000,000
    python_bench.py many-short     2,000 series of 1,000 samples in one 2-D call
                                   beside a loop of 1-D calls, and 10,000 of
                                   1,000 beside one series of 10,000,000
    python_bench.py uneven-x       2,000,000 samples on uneven x, windows of
                                   50, 500 and 5,000 median steps, beside the call
                                   without x at (50, 5, 3); with 1% gaps too

fixed-cost and many-short also time another build of the module side by side
in the same process when --baseline names its package folder (for example
the adasmooth folder of an older checkout's build/release/python).

Run it with the interpreter the module was built for, the module on the path:
PYTHONPATH=build/release/python /usr/bin/python3 bench/python_bench.py fixed-window

Each round times every contender once, one after the other, so that a load on
the machine falls on all of them alike; a ratio is the median over the rounds
of one contender's time divided by the reference's time in the same round.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

import numpy as np

import adasmooth


def signal(n, seed=1):
    """Plateaus of random heights and lengths under Gaussian noise."""
    rng = np.random.default_rng(seed)
    levels = np.repeat(rng.normal(0.0, 5.0, n // 1000 + 1), 1000)[:n]
    return levels + rng.normal(0.0, 1.0, n)


def paired(contenders, rounds):
    """Times every contender once per round; gives {name: [seconds...]}."""
    times = {name: [] for name in contenders}
    for _ in range(rounds):
        for name, job in contenders.items():
            start = time.perf_counter()
            job()
            times[name].append(time.perf_counter() - start)
    return times


def report(times, reference):
    print(f"{'':34} {'best ms':>9} {'median ms':>10} {'/ ' + reference:>14}")
    for name, seconds in times.items():
        ratio = statistics.median(s / r for s, r in zip(seconds, times[reference]))
        print(f"{name:34} {min(seconds) * 1e3:9.1f} {statistics.median(seconds) * 1e3:10.1f} "
              f"{ratio:14.2f}")


def fixed_window(args):
    y = signal(2_000_000)
    window = 101
    contenders = {"adasmooth.smooth(y, 50, 5, 3)": lambda: adasmooth.smooth(y, 50, 5, 3)}
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import numpy_job
    contenders["numpy_job.py's compute part"] = lambda: numpy_job.smooth_arrays(y, 50, 5, 3)
    try:
        import bottleneck as bn

        def bottleneck_job():
            m = bn.move_mean(bn.move_mean(bn.move_mean(y, window), window), window)
            return m, bn.move_std(y, window)
        contenders["bottleneck move_mean x3 + move_std"] = bottleneck_job
    except ImportError:
        print("bottleneck is not installed (Debian: python3-bottleneck): left out")
    try:
        from scipy.ndimage import uniform_filter1d
        contenders["scipy uniform_filter1d x3"] = lambda: uniform_filter1d(
            uniform_filter1d(uniform_filter1d(y, window), window), window)
    except ImportError:
        print("scipy is not installed (Debian: python3-scipy): left out")
    try:
        import pandas as pd
        s = pd.Series(y)

        def pandas_job():
            r = s.rolling(window, center=True, min_periods=1)
            m = r.mean().rolling(window, center=True, min_periods=1).mean()
            m = m.rolling(window, center=True, min_periods=1).mean()
            return m, r.std()
        contenders["pandas rolling mean x3 + std"] = pandas_job
    except ImportError:
        print("pandas is not installed (Debian: python3-pandas): left out")
    print(f"2,000,000 samples, {args.rounds} rounds, threads=None ({adasmooth.default_threads()} "
          "CPUs at most)")
    report(paired(contenders, args.rounds), "adasmooth.smooth(y, 50, 5, 3)")
    print("aims: numpy_job.py's compute part at 20 or more; bottleneck at 0.50 or more "
          "(smooth within twice its time)")


def default_probe():
    """The probe beside the module's build: build/<preset>/bench/smoothing_phases_probe."""
    build = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(adasmooth.__file__))))
    return os.path.join(build, "bench", "smoothing_phases_probe")


def probe_seconds(command):
    """Runs a probe that prints "<ms> ms, ..." and gives its time in seconds."""
    output = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    return float(output.split()[0]) / 1e3


def phases(args):
    import tempfile
    y = signal(2_000_000)
    probe = args.probe or default_probe()
    with tempfile.TemporaryDirectory() as folder:
        series_file = os.path.join(folder, "y.f64")
        y.tofile(series_file)
        times = {"the program's smoothing phases": [], "adasmooth.smooth(y, 50, 5, 3)": [],
                 "smooth, first call of a process": []}
        for _ in range(args.rounds):
            times["the program's smoothing phases"].append(
                probe_seconds([probe, series_file, "50", "5", "3"]))
            start = time.perf_counter()
            adasmooth.smooth(y, 50, 5, 3)
            times["adasmooth.smooth(y, 50, 5, 3)"].append(time.perf_counter() - start)
            times["smooth, first call of a process"].append(probe_seconds(
                [sys.executable, __file__, "first-call-child", "--series", series_file]))
    print(f"2,000,000 samples, {args.rounds} rounds, threads=None ({adasmooth.default_threads()} "
          "CPUs at most); the program's phases and the first call each in a fresh process")
    report(times, "the program's smoothing phases")
    print("aim: smooth at 1.10 or less")


def first_call_child(args):
    y = np.fromfile(args.series)
    start = time.perf_counter()
    adasmooth.smooth(y, 50, 5, 3)
    print(f"{(time.perf_counter() - start) * 1e3:.3f} ms")


def status_bytes(field):
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) * 1024 for line in status if line.startswith(field + ":"))


def memory_child(n):
    y = signal(n)
    # Writing 5 to clear_refs sets the peak resident size back to the current
    # one, so that the temporaries of signal() do not count.
    with open("/proc/self/clear_refs", "w") as clear:
        clear.write("5")
    before = status_bytes("VmRSS")
    adasmooth.smooth(y, 50, 5, 3, threads=1)
    grown = status_bytes("VmHWM") - before
    print(f"N = {n:,}: the peak resident size rose {grown / 2**20:.1f} MiB above the input's, "
          f"{grown / n:.1f} bytes per sample (the three result arrays are 24)")


def memory(args):
    # Each size in a fresh process, whose peak holds nothing of another run.
    for n in (2_000_000, 20_000_000):
        subprocess.run([sys.executable, __file__, "memory-child", str(n)], check=True)


def many_series(args):
    from distributed import Client, LocalCluster
    series = [signal(200_000, seed) for seed in range(64)]

    def loop():
        return [adasmooth.smooth(y, 50, 5, 3) for y in series]

    cpus = args.workers or adasmooth.default_threads()
    # Threads: one process, the calls side by side on its threads (the module
    # releases the interpreter lock), each call's dispersion on one thread.
    # Cluster: one worker process per CPU of one thread each.
    with LocalCluster(processes=False, n_workers=1, threads_per_worker=cpus,
                      dashboard_address=None) as threads_cluster, \
            LocalCluster(processes=True, n_workers=cpus, threads_per_worker=1,
                         host="127.0.0.1", dashboard_address=None) as process_cluster, \
            Client(threads_cluster) as on_threads, Client(process_cluster) as on_cluster:
        on_cluster.wait_for_workers(cpus)

        def dask_job(client):
            futures = client.map(adasmooth.smooth, series, half_width=50, min_half_width=5,
                                 passes=3, threads=1, pure=False)
            return client.gather(futures)
        print(f"64 series of 200,000 samples at (50, 5, 3), {args.rounds} rounds, {cpus} workers")
        report(paired({"plain loop (threads=None)": loop,
                       "Dask on threads": lambda: dask_job(on_threads),
                       "Dask on a local cluster": lambda: dask_job(on_cluster)}, args.rounds),
               "plain loop (threads=None)")


def baseline_module(folder):
    """Another build of the module, imported as adasmooth_baseline, or None."""
    if folder is None:
        return None
    import importlib.util
    found = importlib.util.spec_from_file_location(
        "adasmooth_baseline", os.path.join(folder, "__init__.py"),
        submodule_search_locations=[folder])
    module = importlib.util.module_from_spec(found)
    sys.modules["adasmooth_baseline"] = module
    found.loader.exec_module(module)
    return module


def fixed_cost(args):
    import bottleneck as bn
    base = baseline_module(args.baseline)
    window = 101
    for n in (20_000, 2_000_000):
        y = signal(n)

        def bottleneck_job():
            m = bn.move_mean(bn.move_mean(bn.move_mean(y, window, 1), window, 1), window, 1)
            return m, bn.move_std(y, window, 1)
        gapped = y.copy()
        gapped[n // 2] = np.nan
        contenders = {"adasmooth.smooth(y, 50, 5, 3)": lambda: adasmooth.smooth(y, 50, 5, 3),
                      "the same with one NaN (a gap)": lambda: adasmooth.smooth(gapped, 50, 5, 3)}
        if base is not None:
            contenders["baseline smooth(y, 50, 5, 3)"] = lambda: base.smooth(y, 50, 5, 3)
        contenders["bottleneck move_mean x3 + move_std"] = bottleneck_job
        print(f"{n:,} samples, {args.rounds} rounds, threads=None, load {os.getloadavg()[0]:.1f}")
        report(paired(contenders, args.rounds), "adasmooth.smooth(y, 50, 5, 3)")


def many_short(args):
    base = baseline_module(args.baseline)
    rows = np.array([signal(1000, seed) for seed in range(2000)])

    def loop(module):
        return [module.smooth(y, 50, 5, 3) for y in rows]
    contenders = {"one 2-D call, 2,000 x 1,000": lambda: adasmooth.smooth(rows, 50, 5, 3),
                  "a loop of 2,000 1-D calls": lambda: loop(adasmooth)}
    if base is not None:
        contenders["baseline: a loop of 2,000 calls"] = lambda: loop(base)
    print(f"2,000 series of 1,000 samples at (50, 5, 3), {args.rounds} rounds, "
          f"load {os.getloadavg()[0]:.1f}")
    report(paired(contenders, args.rounds), "one 2-D call, 2,000 x 1,000")
    many = np.array([signal(1000, seed) for seed in range(10_000)])
    long = many.reshape(-1)
    contenders = {"one 2-D call, 10,000 x 1,000": lambda: adasmooth.smooth(many, 50, 5, 3),
                  "one series of 10,000,000": lambda: adasmooth.smooth(long, 50, 5, 3)}
    print(f"10,000 series of 1,000 samples against one of 10,000,000, {args.rounds} rounds, "
          f"load {os.getloadavg()[0]:.1f}")
    report(paired(contenders, args.rounds), "one series of 10,000,000")


def uneven_x(args):
    n = 2_000_000 if args.size is None else args.size
    y = signal(n)
    # Steps from 0.5 to 1.5 (median 1): a window of h holds about 2h + 1 samples.
    x = np.cumsum(np.random.default_rng(2).uniform(0.5, 1.5, n))
    step = float(np.median(np.diff(x)))
    gappy = y.copy()
    gappy[np.random.default_rng(3).random(n) < 0.01] = np.nan
    threads = args.workers
    contenders = {}
    for m in (50, 500, 5000):
        contenders[f"without x ({m}, 5, 3)"] = (
            lambda m=m: adasmooth.smooth(y, m, 5, 3, threads=threads))
        contenders[f"x, ({m}, 5, 3) steps"] = (
            lambda m=m: adasmooth.smooth(y, m * step, 5 * step, 3, x=x, threads=threads))
    contenders["1% gaps, without x (50, 5, 3)"] = (
        lambda: adasmooth.smooth(gappy, 50, 5, 3, threads=threads))
    contenders["1% gaps, x, (50, 5, 3) steps"] = (
        lambda: adasmooth.smooth(gappy, 50 * step, 5 * step, 3, x=x, threads=threads))
    print(f"{n:,} samples, uneven x, threads {threads or 'default'}, {args.rounds} rounds, "
          f"load {os.getloadavg()[0]:.1f}")
    times = paired(contenders, args.rounds)
    # Each call on x beside the call without x at the same width, paired by round.
    names = list(times)
    for without, with_x in zip(names[::2], names[1::2]):
        report({without: times[without], with_x: times[with_x]}, without)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("job", choices=["fixed-window", "phases", "memory", "many-series",
                                        "fixed-cost", "many-short", "uneven-x", "memory-child",
                                        "first-call-child"])
    parser.add_argument("size", nargs="?", type=int)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--workers", type=int,
                        help="threads and worker processes of many-series, threads of "
                        "uneven-x (default: the CPUs)")
    parser.add_argument("--probe", help="the program's phases probe of phases (default: the "
                        "one in the module's build folder)")
    parser.add_argument("--series", help=argparse.SUPPRESS)
    parser.add_argument("--baseline", help="the package folder of another build of the module, "
                        "timed beside this one by fixed-cost and many-short")
    args = parser.parse_args()
    if args.job == "memory-child":
        memory_child(args.size)
    else:
        {"fixed-window": fixed_window, "phases": phases, "memory": memory,
         "many-series": many_series, "fixed-cost": fixed_cost, "many-short": many_short,
         "uneven-x": uneven_x,
         "first-call-child": first_call_child}[args.job](args)


if __name__ == "__main__":
    main()
