"""What the Python module's tests share: the C++ reference of the core and the program, from the build."""
import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

sys.path.insert(0, str(Path(__file__).parent))


@pytest.fixture(scope="session")
def core_reference():
    """Runs the C++ core through the build's core_reference tool.

    The returned function takes (y, M, Mmin, P, threads, folder) and gives
    (centred, adaptive, dispersion, noise_scale, residual_sigma) as the core
    computed them, bit for bit."""
    tool = os.environ["ADASMOOTH_CORE_REFERENCE"]

    def run(y, m, m_min, p, threads, folder):
        series, out = Path(folder) / "series.f64", Path(folder) / "out.f64"
        np.ascontiguousarray(y, dtype=np.float64).tofile(series)
        subprocess.run([tool, "smooth", series, str(m), str(m_min), str(p), str(threads), out],
                       check=True)
        values = np.fromfile(out, dtype=np.float64)
        n = (len(values) - 2) // 3
        return values[:n], values[n:2 * n], values[2 * n:3 * n], values[3 * n], values[3 * n + 1]

    return run


@pytest.fixture(scope="session")
def result_records():
    """Writes (x, centred, adaptive, dispersion) through the program's result
    record writer; gives the bytes of the two result files."""
    tool = os.environ["ADASMOOTH_CORE_REFERENCE"]

    def write(x, centred, adaptive, dispersion, folder):
        folder = Path(folder)
        columns = np.concatenate([x, centred, adaptive, dispersion]).astype(np.float64)
        columns.tofile(folder / "columns.f64")
        subprocess.run([tool, "records", folder / "columns.f64", str(len(x)),
                        folder / "centred.ref", folder / "adaptive.ref"], check=True)
        return (folder / "centred.ref").read_bytes(), (folder / "adaptive.ref").read_bytes()

    return write


@pytest.fixture(scope="session")
def program():
    return os.environ["ADASMOOTH_PROGRAM"]


def bits(values):
    """The bit patterns of float64 values, so that NaN == NaN and -0 != +0."""
    return np.asarray(values, dtype=np.float64).view(np.uint64)


def same_bits(a, b):
    return np.array_equal(bits(a), bits(b))
