"""Windows measured in x: the grid as the call without x, exact means on uneven x with gaps, dates, many series, and the refusals."""
import datetime
import math
from fractions import Fraction

import numpy as np
import pandas as pd
import pytest

import adasmooth
from conftest import same_bits
from series import noisy_steps
from test_gaps import exact_passes, units_in_last_place

FIELDS = ("centred", "adaptive", "dispersion", "left_width", "right_width", "noise_scale",
          "residual_sigma")


def assert_same_results(got, expected):
    for name in FIELDS:
        assert same_bits(getattr(got, name), getattr(expected, name)), name


def with_gaps(y, positions):
    y = y.copy()
    y[list(positions)] = np.nan
    return y


def uneven_x(n, seed):
    """Steps from 0.1 to 2.9, so that windows hold from a few to many samples."""
    return np.cumsum(np.random.default_rng(seed).uniform(0.1, 2.9, n))


# (name, start, step): exact grids, the step a power of two or a small whole number.
GRIDS = [("quarters from 1024", 1024.0, 0.25), ("threes from -96", -96.0, 3.0)]
SERIES = [("finite", noisy_steps(3000, 11)),
          ("gaps", with_gaps(noisy_steps(3000, 12), [0, 7, *range(400, 470), 1500, 2999])),
          ("gaps and infinity", with_gaps(noisy_steps(3000, 13), [5, *range(900, 915)]))]
SERIES[2][1][2000] = np.inf


@pytest.mark.parametrize("grid", GRIDS, ids=[g[0] for g in GRIDS])
@pytest.mark.parametrize("series", SERIES, ids=[s[0] for s in SERIES])
@pytest.mark.parametrize("m, m_min", [(3, 1), (40, 4)])
@pytest.mark.parametrize("passes", [1, 3])
def test_an_exact_grid_gives_the_bits_of_the_call_without_x(grid, series, m, m_min, passes):
    _, start, step = grid
    y = series[1]
    x = start + step * np.arange(len(y))
    expected = adasmooth.smooth(y, m, m_min, passes)
    assert_same_results(adasmooth.smooth(y, m * step, m_min * step, passes, x=x), expected)
    # A shift that keeps every x exact changes no bit; so does min_count.
    assert_same_results(adasmooth.smooth(y, m * step, m_min * step, passes, x=x + 2048.0),
                        expected)
    assert_same_results(adasmooth.smooth(y, m * step, m_min * step, passes, x=x, min_count=3),
                        adasmooth.smooth(y, m, m_min, passes, min_count=3))


def x_windows(x, half_width):
    """Each sample's window of the samples within half_width in x, by brute force."""
    return [(int(np.flatnonzero(x[i] - x <= half_width)[0]),
             int(np.flatnonzero(x - x[i] <= half_width)[-1])) for i in range(len(x))]


def windows_of(r):
    return [(i - int(r.left_width[i]), i + int(r.right_width[i])) for i in range(len(r.left_width))]


@pytest.mark.parametrize("half_width", [0.0, 2.5, 12.0])
def test_means_on_uneven_x_with_gaps_are_the_exact_means_of_the_present_samples(half_width):
    n = 400
    x = uneven_x(n, 21)
    # Samples in [1, 2), where a unit in the last place is the same for all.
    y = with_gaps(1.0 + np.random.default_rng(22).random(n), [0, 3, 4, *range(100, 130), 399])
    r = adasmooth.smooth(y, half_width, min(0.5, half_width), 1, x=x)
    for values, windows in ((r.centred, x_windows(x, half_width)), (r.adaptive, windows_of(r))):
        exact = exact_passes(y, windows, 1)
        worst = max(units_in_last_place(v, e) for v, e in zip(values, exact))
        # The sum rounded once, then divided: 2 units at most.
        assert worst <= 2, worst
    # Every window of gaps alone is NaN, and no other is.
    empty = [e is None for e in exact_passes(y, x_windows(x, half_width), 1)]
    assert np.isnan(r.centred).tolist() == empty


def test_noise_scale_and_dispersion_on_uneven_x_count_the_present_samples():
    n = 500
    x = uneven_x(n, 31)
    y = with_gaps(noisy_steps(n, 32), [*range(50, 60), 200, 201, 450])
    half_width, passes = 6.0, 2
    r = adasmooth.smooth(y, half_width, 1.0, passes, x=x)
    present = ~np.isnan(y)
    count = int(present.sum())
    a = r.adaptive
    # The residuals' sums in increasing position, as the noise scale forms them.
    offset = (math.fsum(y[present]) - math.fsum(a[present])) / count
    squares = math.fsum(((y[present] - a[present]) - offset) ** 2)
    sigma = math.sqrt(squares / (count - 1))
    m = half_width / np.median(np.diff(x))
    assert r.residual_sigma == pytest.approx(sigma, rel=1e-12)
    assert r.noise_scale == pytest.approx(count * sigma / (2 * m * math.sqrt(passes)), rel=1e-12)
    for i, (first, last) in enumerate(windows_of(r)):
        inside = [a[j] for j in range(first, last + 1) if present[j]]
        spread = np.std(inside, ddof=1) / r.noise_scale if len(inside) > 1 else np.nan
        assert r.dispersion[i] == pytest.approx(spread, rel=1e-9, nan_ok=True), i


def test_a_step_on_uneven_x_stays_a_step_in_the_adaptive_average():
    x = uneven_x(600, 41)
    y = np.where(x > x[300], 10.0, 0.0) + np.random.default_rng(42).normal(0, 0.1, 600)
    r = adasmooth.smooth(y, 30.0, 0.0, 1, x=x)
    assert np.abs(r.adaptive[280:301]).max() < 0.5
    assert np.abs(r.adaptive[301:320] - 10.0).max() < 0.5
    assert 2.0 < r.centred[300] < 8.0  # the centred average ramps across it


def business_days(start="2024-01-01", periods=40, tz=None):
    index = pd.bdate_range(start, periods=periods, tz=tz)
    return pd.Series(np.random.default_rng(51).normal(0.0, 1.0, periods), index=index, name="v")


def test_dates_that_skip_weekends_take_windows_in_days():
    y = business_days()
    r = adasmooth.smooth(y, pd.Timedelta("1D"), x="index", x_unit="D")
    assert r.centred.index.equals(y.index) and r.centred.name == "v"
    # A Friday's window holds Thursday and Friday; a Monday's, Monday and Tuesday.
    friday, monday = 4, 5
    assert y.index[friday].day_name() == "Friday"
    assert r.centred.iloc[friday] == (y.iloc[3] + y.iloc[4]) / 2
    assert r.centred.iloc[monday] == (y.iloc[5] + y.iloc[6]) / 2
    # The unit, the form of x and of the width, a time zone or a shift of
    # whole weeks change no bit; the noise scale's step is one day.
    same = [adasmooth.smooth(y, 24.0, x=y.index, x_unit="h"),
            adasmooth.smooth(y.to_numpy(), datetime.timedelta(days=1), x=y.index.to_numpy()),
            adasmooth.smooth(y, np.timedelta64(1, "D"), x=pd.Series(y.index)),
            adasmooth.smooth(business_days(tz="Europe/Berlin"), 86400.0, x="index"),
            adasmooth.smooth(business_days("2031-03-03"), pd.Timedelta("24h"), x="index")]
    for k, other in enumerate(same):
        for name in FIELDS:
            assert same_bits(np.asarray(getattr(other, name)), np.asarray(getattr(r, name))), (k, name)


def test_many_series_with_x_are_the_one_dimensional_calls_on_every_thread_count():
    n = 40000
    x = uneven_x(n, 61)
    rows = np.vstack([noisy_steps(n, 62), with_gaps(noisy_steps(n, 63), range(1000, 1500)),
                      with_gaps(noisy_steps(n, 64), [0, 17, 39999])])
    singles = [adasmooth.smooth(row, 20.0, 2.0, 3, x=x, threads=1) for row in rows]
    for threads in (1, 3, 8):
        for along, y in ((1, rows), (0, rows.T)):
            r = adasmooth.smooth(y, 20.0, 2.0, 3, x=x, axis=along, threads=threads)
            for k, single in enumerate(singles):
                for name in FIELDS:
                    values = np.asarray(getattr(r, name))
                    row = values[k] if values.ndim == 1 else np.take(values, k, axis=1 - along)
                    assert same_bits(row, getattr(single, name)), (threads, along, k, name)


Y = [1.0, 2.0, 3.0, 4.0]
X = [0.0, 1.0, 2.5, 3.0]
DATES = pd.date_range("2024-01-01", periods=4)


def one_line(raised):
    message = str(raised.value)
    assert "\n" not in message and message.endswith("."), message
    return message


# (call, exception, start of its message)
REFUSED = [
    (lambda: adasmooth.smooth(Y, 1.0, x=[0.0, 1.0, 1.0, 2.0]), ValueError,
     "x must increase strictly: x[2] is not greater than x[1]"),
    (lambda: adasmooth.smooth(Y, 1.0, x=[3.0, 2.0, 4.0, 5.0]), ValueError,
     "x must increase strictly: x[1] is not greater than x[0]"),
    (lambda: adasmooth.smooth(Y, 1.0, x=DATES[[0, 2, 1, 3]]), ValueError,
     "x must increase strictly: x[2] is not greater than x[1]"),
    (lambda: adasmooth.smooth(Y, 1.0, x=[0.0, np.nan, 2.0, 3.0]), ValueError,
     "x must be finite: x[1] is nan"),
    (lambda: adasmooth.smooth(Y, 1.0, x=[0.0, 1.0, 2.0, np.inf]), ValueError,
     "x must be finite: x[3] is inf"),
    (lambda: adasmooth.smooth(Y, 1.0, x=pd.DatetimeIndex(["2024-01-01", "NaT", "2024-01-03",
                                                          "2024-01-04"])), ValueError,
     "x must hold no missing time: x[1] is NaT"),
    (lambda: adasmooth.smooth(Y, 1.0, x=[0.0, 1.0, 2.0]), ValueError,
     "x must hold as many values as y along its axis (3 against 4)"),
    (lambda: adasmooth.smooth(np.zeros((2, 4)), 1.0, x=X, axis=0), ValueError,
     "x must hold as many values as y along its axis (4 against 2)"),
    (lambda: adasmooth.smooth(Y, 1.0, x=np.zeros((2, 2))), ValueError, "x must be one-dim"),
    (lambda: adasmooth.smooth(Y, 1.0, x=["a", "b", "c", "d"]), TypeError,
     "x must hold real numbers, dates or times, not str32 values"),
    (lambda: adasmooth.smooth(Y, 1.0, x=[True, False, True, False]), TypeError,
     "x must hold real numbers, dates or times"),
    (lambda: adasmooth.smooth(Y, 1.0, x="columns"), ValueError, "x must be an array, or 'index'"),
    (lambda: adasmooth.smooth(Y, 1.0, x="index"), ValueError, "x='index' takes the index of a"),
    (lambda: adasmooth.smooth(Y, 1.0, x=X, x_unit="s"), ValueError, "x_unit names the unit"),
    (lambda: adasmooth.smooth(Y, 1, x_unit="s"), ValueError, "x_unit names the unit of x"),
    (lambda: adasmooth.smooth(Y, 1.0, x=DATES, x_unit="day"), ValueError,
     "x_unit must be one of 'ns', 'us'"),
    (lambda: adasmooth.smooth(Y, 1.0, x=DATES, x_unit=1), TypeError, "x_unit must be a string"),
    # The widths: lengths, finite, 0 or more, min_half_width at most half_width.
    (lambda: adasmooth.smooth(Y, -0.5, x=X), ValueError,
     "half_width must be a length of 0 or more, not -0.5"),
    (lambda: adasmooth.smooth(Y, 1.0, -1, x=X), ValueError, "min_half_width must be a length"),
    (lambda: adasmooth.smooth(Y, 1.0, 1.5, x=X), ValueError,
     "min_half_width must be a length from 0 to half_width (1.0), not 1.5"),
    (lambda: adasmooth.smooth(Y, np.nan, x=X), ValueError,
     "half_width must be a finite length, not nan"),
    (lambda: adasmooth.smooth(Y, np.inf, x=X), ValueError, "half_width must be a finite length"),
    (lambda: adasmooth.smooth(Y, 10**400, x=X), ValueError, "half_width must be a finite length"),
    (lambda: adasmooth.smooth(Y, True, x=X), TypeError, "half_width must be a length (a real "
                                                        "number), not bool"),
    (lambda: adasmooth.smooth(Y, "2", x=X), TypeError, "half_width must be a length (a real "
                                                       "number), not str"),
    (lambda: adasmooth.smooth(Y, pd.Timedelta("1D"), x=X), TypeError,
     "half_width must be a real number: a time"),
    (lambda: adasmooth.smooth(Y, np.timedelta64("NaT"), x=DATES), ValueError,
     "half_width must be a finite length, not NaT"),
    (lambda: adasmooth.smooth(Y, 1.0, min_count=0, x=X), ValueError, "min_count must be"),
    (lambda: adasmooth.smooth(Y, 1.0, min_count=2.0, x=X), TypeError, "min_count must be an"),
]


@pytest.mark.parametrize("call, exception, start", REFUSED,
                         ids=[f"{k}-{row[2][:40]}" for k, row in enumerate(REFUSED)])
def test_a_refused_x_or_width_raises_one_line_naming_it(call, exception, start):
    with pytest.raises(exception) as raised:
        call()
    assert type(raised.value) is exception
    assert one_line(raised).startswith(start)


def test_min_count_with_x_counts_the_samples_within_the_width():
    x = np.array([0.0, 1.0, 1.1, 1.2, 1.3, 5.0])
    r = adasmooth.smooth(np.arange(6.0), 0.5, x=x, min_count=4)
    # The windows of the samples at 1.0 to 1.3 hold those four; the others one.
    assert np.isnan(r.centred).tolist() == [True, False, False, False, False, True]
    assert r.centred[2] == 2.5


def test_a_long_series_with_gaps_on_x_is_the_same_on_every_thread_count():
    # Long enough for several blocks of windows and several pieces of the
    # running sums, whose seams the windows near sample 65536 cross.
    n = 300_000
    x = uneven_x(n, 71)
    y = with_gaps(1.0 + np.random.default_rng(72).random(n), [*range(65530, 65540), 140000])
    r = adasmooth.smooth(y, 40.0, 4.0, 2, x=x, threads=1)
    for threads in (2, 7):
        assert_same_results(adasmooth.smooth(y, 40.0, 4.0, 2, x=x, threads=threads), r)
    one_pass = adasmooth.smooth(y, 40.0, 4.0, 1, x=x, threads=7)
    for i in range(65500, 65580):
        first = int(np.flatnonzero(x[i] - x <= 40.0)[0])
        last = int(np.flatnonzero(x - x[i] <= 40.0)[-1])
        exact = exact_passes(y[first:last + 1], [(0, last - first)], 1)[0]
        assert units_in_last_place(one_pass.centred[i], exact) <= 2, i
