"""Gaps: NaN samples that no window takes in, checked against exact rational means; infinities that stay in their windows."""
from fractions import Fraction

import numpy as np
import pytest

import adasmooth
from conftest import same_bits
from series import noisy_steps


def exact_passes(y, windows, passes):
    """The exact means of the present samples of each window, pass after pass:
    windows[i] is sample i's (first, last), counted from 0 and inclusive."""
    present = [not np.isnan(v) for v in y]
    source = [Fraction(v) if p else None for v, p in zip(y, present)]
    for _ in range(passes):
        out = []
        for first, last in windows:
            terms = [source[j] for j in range(first, last + 1) if present[j]]
            out.append(sum(terms, Fraction(0)) / len(terms) if terms else None)
        source = [v if p else None for v, p in zip(out, present)]
    return out


def centred_windows(n, m):
    return [(max(0, i - m), min(n - 1, i + m)) for i in range(n)]


def adaptive_windows(r):
    n = len(r.left_width)
    return [(i - int(r.left_width[i]), i + int(r.right_width[i])) for i in range(n)]


def units_in_last_place(got, exact):
    """How many units in the last place of the exact value the double is off."""
    if exact is None:
        return 0.0 if np.isnan(got) else np.inf
    return float(abs(Fraction(float(got)) - exact) / Fraction(float(np.spacing(float(exact)))))


def samples_in_one_binade(n, seed, gaps):
    """Samples in [1, 2), where a unit in the last place is the same for all,
    with NaN at the positions `gaps`."""
    y = 1.0 + np.random.default_rng(seed).random(n)
    y[list(gaps)] = np.nan
    return y


# (name, n, gap positions, M, Mmin, P)
GAP_CASES = [
    ("one gap", 40, [17], 3, 1, 1),
    ("one gap, two passes", 40, [17], 3, 1, 2),
    ("gap at both ends", 30, [0, 1, 29], 2, 0, 2),
    ("gap wider than a window", 60, range(20, 33), 3, 1, 2),
    ("scattered gaps", 80, [3, 4, 9, 30, 31, 32, 50, 77], 4, 2, 3),
    ("mostly gaps", 25, [k for k in range(25) if k % 4], 2, 0, 2),
]


@pytest.mark.parametrize("name, n, gaps, m, m_min, p", GAP_CASES, ids=[c[0] for c in GAP_CASES])
def test_means_with_gaps_are_the_exact_means_of_the_present_samples(name, n, gaps, m, m_min, p):
    y = samples_in_one_binade(n, len(name), gaps)
    r = adasmooth.smooth(y, m, m_min, p)
    # Each pass is within 2 units of the exact mean of its own input; the
    # errors of P passes over one binade add up to 2P at most.
    for values, windows in ((r.centred, centred_windows(n, m)), (r.adaptive, adaptive_windows(r))):
        exact = exact_passes(y, windows, p)
        worst = max(units_in_last_place(v, e) for v, e in zip(values, exact))
        assert worst <= 2 * p, worst
    assert not np.isnan(r.adaptive[~np.isnan(y)]).any()


def test_a_window_of_gaps_alone_is_nan_and_min_count_asks_for_more():
    y = np.array([1.0, 2.0, 4.0] + [np.nan] * 7 + [8.0, 16.0, 32.0])
    r = adasmooth.smooth(y, 2, 2, 1)
    assert np.isnan(r.centred).tolist() == [False] * 5 + [True] * 3 + [False] * 5
    # The window of sample 5 (from 0) holds samples 3..7, all gaps, that of
    # sample 4 holds 2..6: sample 2 alone.
    assert r.centred[4] == 4.0
    strict = adasmooth.smooth(y, 2, 2, 1, min_count=2)
    counts = [sum(not np.isnan(y[j]) for j in range(max(0, i - 2), min(13, i + 3)))
              for i in range(13)]
    assert np.isnan(strict.centred).tolist() == [c < 2 for c in counts]
    # Where the count suffices, min_count changes no bit.
    kept = np.array(counts) >= 2
    assert same_bits(strict.centred[kept], r.centred[kept])
    lengths = [sum(not np.isnan(y[j]) for j in range(a, b + 1)) for a, b in adaptive_windows(r)]
    assert np.isnan(strict.adaptive).tolist() == [c < 2 for c in lengths]
    assert np.isnan(strict.dispersion[np.array(lengths) < 2]).all()


def test_noise_scale_and_dispersion_take_only_the_present_samples():
    y = noisy_steps(400, 41)
    y[[10, 11, 12, 200, 399]] = np.nan
    m, p = 6, 2
    r = adasmooth.smooth(y, m, 1, p)
    present = ~np.isnan(y)
    n = present.sum()
    residuals = y[present] - r.adaptive[present]
    sigma = np.sqrt(np.sum((residuals - residuals.mean()) ** 2) / (n - 1))
    assert r.residual_sigma == pytest.approx(sigma, rel=1e-12)
    assert r.noise_scale == pytest.approx(n * sigma / (2 * m * np.sqrt(p)), rel=1e-12)
    for i, (first, last) in enumerate(adaptive_windows(r)):
        window = r.adaptive[first:last + 1][present[first:last + 1]]
        expected = np.std(window, ddof=1) / r.noise_scale if len(window) > 1 else np.nan
        assert r.dispersion[i] == pytest.approx(expected, rel=1e-9, nan_ok=True), i


def test_the_co2_case_no_longer_spreads():
    # One NaN in the middle of 4,001 samples, M = 3: before, indices 1997 to
    # 3997 came out NaN. Now no output is, and the noise scale is finite.
    y = noisy_steps(4001, 42)
    y[2000] = np.nan
    r = adasmooth.smooth(y, 3)
    for values in (r.centred, r.adaptive):
        assert not np.isnan(values).any()
    assert np.isfinite(r.noise_scale) and np.isfinite(r.residual_sigma)
    assert np.isnan(adasmooth.smooth(y, 3, nan_policy="propagate").centred[1997:3998]).all()


@pytest.mark.parametrize("value", [np.inf, -np.inf])
def test_an_infinity_reaches_only_the_windows_that_hold_it(value):
    y = np.ones(15)
    y[5] = value
    r = adasmooth.smooth(y, 2)
    holds = [abs(i - 5) <= 2 for i in range(15)]
    assert r.centred.tolist() == [value if h else 1.0 for h in holds]
    holds = [a <= 5 <= b for a, b in adaptive_windows(r)]
    assert r.adaptive.tolist() == [value if h else 1.0 for h in holds]
    # Under 'propagate', the program's running sums carry it on.
    assert np.isnan(adasmooth.smooth(y, 2, nan_policy="propagate").centred[8:13]).all()


def test_infinities_of_both_signs_in_one_window_give_nan_there_alone():
    y = np.ones(20)
    y[6], y[8] = np.inf, -np.inf
    r = adasmooth.smooth(y, 2)
    with np.errstate(invalid="ignore"):
        expected = [y[a:b + 1].sum() / (b + 1 - a) for a, b in centred_windows(20, 2)]
    np.testing.assert_array_equal(r.centred, expected)


def test_a_series_of_gaps_alone():
    r = adasmooth.smooth(np.full(10, np.nan), 2)
    for values in (r.centred, r.adaptive, r.dispersion):
        assert np.isnan(values).all()
    assert r.noise_scale == 0.0 and r.residual_sigma == 0.0


def test_gaps_give_the_same_bits_for_every_thread_count():
    # Longer than several of the blocks that the threads share out.
    y = noisy_steps(50_000, 43)
    y[::97] = np.nan
    y[20_000:20_500] = np.nan
    y[31_000] = np.inf
    runs = [adasmooth.smooth(y, 40, 4, 2, threads=t) for t in (1, 2, 3, 7, None)]
    for r in runs[1:]:
        for name in ("centred", "adaptive", "dispersion", "noise_scale", "residual_sigma"):
            assert same_bits(getattr(r, name), getattr(runs[0], name)), name


def test_a_window_of_huge_values_has_their_mean_not_an_overflow():
    # Their sum overflows; their mean is as finite as they are.
    y = np.array([1.5e308, 1.7e308, 1.6e308, np.nan, 1.7e308, 1.5e308])
    r = adasmooth.smooth(y, 1)
    expected = [Fraction(1.5e308) + Fraction(1.7e308), Fraction(1.5e308) + Fraction(1.7e308)
                + Fraction(1.6e308), Fraction(1.7e308) + Fraction(1.6e308), Fraction(1.6e308)
                + Fraction(1.7e308), Fraction(1.7e308) + Fraction(1.5e308),
                Fraction(1.7e308) + Fraction(1.5e308)]
    counts = [2, 3, 2, 2, 2, 2]
    for got, total, count in zip(r.centred, expected, counts):
        assert units_in_last_place(got, total / count) <= 2
