"""The module's threads: a cap on the count, a forked child's calls, calls from several threads, and a quiet standard error."""
import concurrent.futures
import multiprocessing
import os
import subprocess
import sys
import threading

import numpy as np
import pytest

import adasmooth
from conftest import same_bits
from series import with_specials

# Long enough for every parallel step to run on several threads.
N = 80_000


def results(r):
    return (r.centred, r.adaptive, r.dispersion, r.noise_scale, r.residual_sigma)


def assert_same(got, expected):
    for name, a, b in zip(("centred", "adaptive", "dispersion", "noise_scale", "residual_sigma"),
                          got, expected):
        assert same_bits(a, b), name


@pytest.fixture(scope="module")
def series():
    y = with_specials(N, 41)
    return y, results(adasmooth.smooth(y, 40, 4, 3, threads=1))


@pytest.mark.parametrize("threads", [40_000, 10**6, 2**31 - 1, 2**63, 10**30, np.int64(2**62)])
def test_a_count_above_the_cap_gives_the_one_thread_results(series, threads):
    y, one = series
    assert_same(results(adasmooth.smooth(y, 40, 4, 3, threads=threads)), one)


def smooth_in_child(y):
    return results(adasmooth.smooth(y, 40, 4, 3, threads=4))


def test_a_forked_child_can_smooth_after_its_parent_did(series):
    y, one = series
    # The parent's own threads are running, or asleep, as the children fork.
    assert_same(results(adasmooth.smooth(y, 40, 4, 3, threads=4)), one)
    context = multiprocessing.get_context("fork")
    with context.Pool(2) as pool:
        for got in pool.map_async(smooth_in_child, [y, y, y]).get(timeout=300):
            assert_same(got, one)
    with concurrent.futures.ProcessPoolExecutor(2, mp_context=context) as executor:
        for got in executor.map(smooth_in_child, [y, y], timeout=300):
            assert_same(got, one)
    # And the parent's threads still serve the parent.
    assert_same(results(adasmooth.smooth(y, 40, 4, 3, threads=4)), one)


def test_calls_from_several_threads_at_once_give_the_one_thread_results(series):
    y, one = series
    seen = [None] * 6

    def call(k):
        seen[k] = results(adasmooth.smooth(y, 40, 4, 3, threads=None if k % 2 else 5))

    callers = [threading.Thread(target=call, args=(k,)) for k in range(len(seen))]
    for caller in callers:
        caller.start()
    for caller in callers:
        caller.join()
    for got in seen:
        assert_same(got, one)


def test_settings_of_other_parallel_runtimes_change_nothing_and_print_nothing():
    env = dict(os.environ, OMP_NUM_THREADS="abc", OMP_WAIT_POLICY="", OMP_DISPLAY_ENV="verbose",
               OMP_STACKSIZE="100G", OMP_THREAD_LIMIT="1")
    script = ("import numpy as np, adasmooth; "
              "r = adasmooth.smooth(np.sin(np.arange(100000.0)), 20, 2, 2, threads=8); "
              "print(r.noise_scale.hex())")
    run = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stderr == ""
    plain = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert run.stdout == plain.stdout
