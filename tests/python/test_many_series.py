"""Many series in one call: a 2-D array's rows or columns and a DataFrame's columns, each exactly its own 1-D call; pandas labels in and out."""
import numpy as np
import pandas as pd
import pytest

import adasmooth
from conftest import same_bits
from series import noisy_steps, with_specials

ARRAYS = ("centred", "adaptive", "dispersion", "left_width", "right_width")
NUMBERS = ("noise_scale", "residual_sigma")


def many(count, length, seed):
    """Rows of noisy steps, some with a NaN and infinities, some with gaps."""
    rows = []
    for k in range(count):
        y = (with_specials if k % 3 == 0 else noisy_steps)(length, seed + k)
        if k % 4 == 1:
            y[k % length::7] = np.nan
        rows.append(y)
    return np.array(rows)


def assert_row_is_its_own_call(r, k, y, m, m_min, p, policy="omit", series_axis=0):
    """Series k of r, counted along series_axis, is the 1-D call on y."""
    single = adasmooth.smooth(y, m, m_min, p, nan_policy=policy)
    for name in ARRAYS:
        got = np.take(getattr(r, name), k, axis=series_axis)
        assert np.array_equal(got.view(np.uint64), getattr(single, name).view(np.uint64)), (k, name)
    for name in NUMBERS:
        assert same_bits(getattr(r, name)[k], getattr(single, name)), (k, name)


@pytest.mark.parametrize("threads", [1, 2, 3, 8, None])
@pytest.mark.parametrize("policy", ["omit", "propagate"])
def test_each_row_gives_the_bits_of_its_own_call(threads, policy):
    y = many(13, 700, 50)
    r = adasmooth.smooth(y, 20, 2, 2, nan_policy=policy, threads=threads)
    for name in ARRAYS:
        assert getattr(r, name).shape == y.shape
    for name in NUMBERS:
        assert getattr(r, name).shape == (13,)
    for k in range(len(y)):
        assert_row_is_its_own_call(r, k, y[k], 20, 2, 2, policy)


def test_axis_zero_takes_each_column_as_a_series():
    y = many(6, 300, 60)
    r = adasmooth.smooth(y.T, 7, 1, 3, axis=0)
    for name in ARRAYS:
        assert getattr(r, name).shape == y.T.shape
    for k in range(6):
        assert_row_is_its_own_call(r, k, y[k], 7, 1, 3, series_axis=1)


def test_no_series_and_empty_series():
    r = adasmooth.smooth(np.zeros((0, 5)), 2)
    assert r.centred.shape == (0, 5) and r.noise_scale.shape == (0,)
    r = adasmooth.smooth(np.zeros((3, 0)), 2)
    assert r.centred.shape == (3, 0) and r.noise_scale.shape == (3,)


def test_a_series_gives_series_with_its_index_and_name():
    index = pd.date_range("2024-01-01", periods=500, freq="W")
    y = pd.Series(noisy_steps(500, 70), index=index, name="co2")
    y.iloc[[5, 6, 300]] = np.nan
    r = adasmooth.smooth(y, 10, 2)
    plain = adasmooth.smooth(y.to_numpy(), 10, 2)
    for name in ARRAYS:
        got = getattr(r, name)
        assert isinstance(got, pd.Series) and got.name == "co2" and got.index.equals(index), name
        assert np.array_equal(got.to_numpy(), getattr(plain, name), equal_nan=True), name
    assert r.left_width.dtype == np.int64
    assert type(r.noise_scale) is float and r.noise_scale == plain.noise_scale


def test_a_dataframe_gives_dataframes_by_column():
    index = pd.date_range("2024-01-01", periods=400, freq="h")
    frame = pd.DataFrame({f"sensor {k}": noisy_steps(400, 80 + k) for k in range(4)}, index=index)
    frame.iloc[100:110, 2] = np.nan
    frame["counts"] = np.arange(400) % 9  # an integer column among float ones
    r = adasmooth.smooth(frame, 8, 1, 2)
    for name in ARRAYS:
        got = getattr(r, name)
        assert isinstance(got, pd.DataFrame), name
        assert got.index.equals(index) and got.columns.equals(frame.columns), name
    for name in NUMBERS:
        got = getattr(r, name)
        assert isinstance(got, pd.Series) and got.index.equals(frame.columns), name
    for column in frame.columns:
        single = adasmooth.smooth(frame[column], 8, 1, 2)
        for name in ARRAYS + NUMBERS:
            assert same_bits(np.asarray(getattr(r, name)[column], dtype=np.float64),
                             np.asarray(getattr(single, name), dtype=np.float64)), (column, name)
    # axis=1: each row a series, labelled by the index.
    by_row = adasmooth.smooth(frame, 2, axis=1)
    assert by_row.noise_scale.index.equals(index)
    assert same_bits(by_row.adaptive.iloc[3].to_numpy(),
                     adasmooth.smooth(frame.iloc[3].to_numpy(dtype=float), 2).adaptive)
