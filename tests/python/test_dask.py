"""Many series through Dask's distributed scheduler: a local cluster of two worker processes gives the direct call's results."""
import numpy as np
import pytest
from distributed import Client, LocalCluster

import adasmooth
from conftest import same_bits
from series import noisy_steps, with_specials


@pytest.fixture
def client():
    # Two worker processes on the loopback interface, on ports the system picks.
    with LocalCluster(n_workers=2, threads_per_worker=2, processes=True, host="127.0.0.1",
                      dashboard_address=None, protocol="tcp") as cluster, Client(cluster) as c:
        c.wait_for_workers(2)
        yield c


def test_a_local_cluster_gives_the_direct_results(client):
    # 40 series of 40 different lengths, from shorter than one window upward.
    series = [(with_specials if k % 5 == 0 else noisy_steps)(7 + 997 * k, 100 + k)
              for k in range(40)]
    futures = client.map(adasmooth.smooth, series, [25] * 40, [3] * 40, [2] * 40, pure=False)
    results = client.gather(futures)
    for y, got in zip(series, results):
        expected = adasmooth.smooth(y, 25, 3, 2)
        for name in ("centred", "adaptive", "dispersion", "noise_scale", "residual_sigma"):
            assert same_bits(getattr(got, name), getattr(expected, name)), (len(y), name)
