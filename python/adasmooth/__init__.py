"""Adaptive, edge-preserving smoothing of a sampled signal.

The same numbers as the adasmooth program, bit for bit, for a series without
gaps held in a list, a numpy array or a pandas Series; NaN samples are gaps
that no window takes in; a 2-D array or a DataFrame is many series in one
call:

    >>> import adasmooth
    >>> r = adasmooth.smooth(y, half_width=50, min_half_width=5, passes=3)
    >>> r.adaptive, r.dispersion, r.noise_scale

See help(adasmooth.smooth) for every argument and result.
"""
import datetime
import numbers
import os
import sys
import functools
from dataclasses import dataclass, field
from typing import Any

import numpy as np

from . import _core

__all__ = ["SmoothResult", "__version__", "default_threads", "smooth"]

__version__ = _core.version

_INT32_MAX = 2**31 - 1
# The most threads a call starts; a larger count is taken as this one.
_MOST_THREADS = _core.max_threads
_NAN_POLICIES = ("omit", "raise", "propagate")
# The units a date or time x may be measured in, in nanoseconds.
_UNIT_NANOSECONDS = {"ns": 1, "us": 10**3, "ms": 10**6, "s": 10**9, "min": 60 * 10**9,
                     "h": 3600 * 10**9, "D": 86400 * 10**9, "W": 7 * 86400 * 10**9}


@dataclass(frozen=True, eq=False)
class SmoothResult:
    """What adasmooth.smooth gives back; see help(adasmooth.smooth).

    Attributes
    ----------
    centred, adaptive, dispersion : ndarray, Series or DataFrame
        float64 values shaped like y.
    noise_scale, residual_sigma : float, ndarray or Series
        One value per series.
    left_width, right_width : ndarray, Series or DataFrame
        int64 half widths of the adaptive windows, shaped like y; formed
        from the core's windows when first asked for, so that a call that
        never looks at them does not pay for them.
    """

    centred: Any
    adaptive: Any
    dispersion: Any
    noise_scale: Any
    residual_sigma: Any
    # Gives the widths laid out like y: _widths("left") or _widths("right").
    _widths: Any = field(default=None, repr=False)

    @functools.cached_property
    def left_width(self):
        return self._widths("left")

    @functools.cached_property
    def right_width(self):
        return self._widths("right")

    def __reduce__(self):
        # Pickled (as Dask and multiprocessing send results back) with the
        # widths formed, since the core's windows stay in this process.
        known = _KnownWidths(self.left_width, self.right_width)
        return (SmoothResult, (self.centred, self.adaptive, self.dispersion, self.noise_scale,
                               self.residual_sigma, known))


class _KnownWidths:
    """Widths already laid out like y, for a SmoothResult rebuilt from a pickle."""

    def __init__(self, left, right):
        self.left, self.right = left, right

    def __call__(self, side):
        return self.left if side == "left" else self.right


def _whole_number(name, value, lowest, highest=_INT32_MAX, highest_text=None):
    """value as an int, if it is a Python or numpy integer within lowest..highest
    (highest None: no upper bound)."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}.")
    number = int(value)
    if number < lowest:
        if highest is None:
            raise ValueError(f"{name} must be a whole number of {lowest} or more, not {number}.")
    if number < lowest or (highest is not None and number > highest):
        limit = highest if highest_text is None else highest_text
        raise ValueError(f"{name} must be a whole number from {lowest} to {limit}, not {number}.")
    return number


def _unit_nanoseconds(x_unit):
    """The nanoseconds of the unit x_unit names."""
    if not isinstance(x_unit, str):
        raise TypeError(f"x_unit must be a string, not {type(x_unit).__name__}.")
    if x_unit not in _UNIT_NANOSECONDS:
        names = ", ".join(repr(name) for name in _UNIT_NANOSECONDS)
        raise ValueError(f"x_unit must be one of {names}, not {x_unit!r}.")
    return _UNIT_NANOSECONDS[x_unit]


def _time_nanoseconds(x):
    """The int64 nanoseconds of a date or time x (pandas or numpy), or None
    when x holds no dates or times."""
    pd = _pandas()
    if pd is not None and isinstance(x, (pd.Index, pd.Series)):
        if not (pd.api.types.is_datetime64_any_dtype(x.dtype)
                or pd.api.types.is_timedelta64_dtype(x.dtype)):
            return None
        index = pd.Index(x)
        if index.hasnans:
            where = int(np.flatnonzero(index.isna())[0])
            raise ValueError(f"x must hold no missing time: x[{where}] is NaT.")
        if hasattr(index, "as_unit"):
            index = index.as_unit("ns")
        # A date with a time zone counts in UTC, so that a change of clocks
        # leaves no step of x out of order.
        return np.asarray(index.asi8, dtype=np.int64)
    values = np.asarray(x)
    if values.dtype.kind not in "mM":
        return None
    if values.ndim == 1 and np.isnat(values).any():
        where = int(np.flatnonzero(np.isnat(values))[0])
        raise ValueError(f"x must hold no missing time: x[{where}] is NaT.")
    kind = "datetime64" if values.dtype.kind == "M" else "timedelta64"
    nanoseconds = values.astype(f"{kind}[ns]")
    if not np.array_equal(nanoseconds.astype(values.dtype), values):
        raise ValueError(f"x must hold times that nanoseconds can count, not {values.dtype} "
                         "values beyond that range or finer than it.")
    return nanoseconds.view(np.int64)


def _first_not_above(values):
    """The first k with values[k] <= values[k - 1], or None."""
    rising = values[1:] > values[:-1]
    if rising.all():
        return None
    return int(np.flatnonzero(~rising)[0]) + 1


def _abscissa(x, x_unit, origin, along, length):
    """x as float64 values, strictly increasing and finite, and the nanoseconds
    of its unit (None for an x of numbers)."""
    if isinstance(x, str):
        pd = _pandas()
        if x != "index":
            raise ValueError(f"x must be an array, or 'index' for the index of a pandas y, "
                             f"not {x!r}.")
        if pd is None or origin is None:
            raise ValueError("x='index' takes the index of a pandas Series or DataFrame y, "
                             "and y is neither.")
        if isinstance(origin, pd.DataFrame) and along != 0:
            raise ValueError("x='index' takes the index of y, along which its series must run "
                             f"(axis=0), not axis={along}.")
        x = origin.index
    nanoseconds = _time_nanoseconds(x)
    if nanoseconds is None:
        if x_unit is not None:
            raise ValueError("x_unit names the unit of an x of dates or times; this x holds "
                             "numbers, whose unit is their own.")
        pd = _pandas()
        if pd is not None and isinstance(x, (pd.Index, pd.Series)):
            if not pd.api.types.is_numeric_dtype(x.dtype) or pd.api.types.is_bool_dtype(x.dtype):
                raise TypeError(f"x must hold real numbers, dates or times, not {x.dtype} values.")
            x = x.to_numpy(dtype=np.float64, na_value=np.nan)
        values = np.asarray(x)
        if values.dtype.kind not in "iuf":
            raise TypeError("x must hold real numbers, dates or times, "
                            f"not {values.dtype.name} values.")
        unit = None
    else:
        values = nanoseconds
        unit = _unit_nanoseconds("s" if x_unit is None else x_unit)
    if values.ndim != 1:
        raise ValueError(f"x must be one-dimensional, not {values.ndim}-dimensional.")
    if len(values) != length:
        raise ValueError(f"x must hold as many values as y along its axis ({len(values)} "
                         f"against {length}).")
    if unit is None:
        values = np.ascontiguousarray(values, dtype=np.float64)
        finite = np.isfinite(values)
        if not finite.all():
            k = int(np.flatnonzero(~finite)[0])
            raise ValueError(f"x must be finite: x[{k}] is {values[k]}.")
    where = _first_not_above(values)
    if where is not None:
        raise ValueError(f"x must increase strictly: x[{where}] is not greater than "
                         f"x[{where - 1}].")
    if unit is None:
        return values, None
    if length == 0:
        return np.zeros(0), unit
    # Counted from the first time in whole nanoseconds, then divided once, so
    # that whole units stay whole and a shift of every time changes no bit.
    if int(values[-1]) - int(values[0]) > np.iinfo(np.int64).max:
        raise ValueError("x must span fewer than 2**63 nanoseconds.")
    return (values - values[0]).astype(np.float64) / float(unit), unit


def _length(name, value, unit):
    """A width given with x, as a float in the units of x: a real number, or a
    time (a Timedelta) when x holds dates or times (unit its nanoseconds)."""
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be a length (a real number), not bool.")
    if isinstance(value, (datetime.timedelta, np.timedelta64)):
        if unit is None:
            raise TypeError(f"{name} must be a real number: a time such as "
                            f"{type(value).__name__} needs an x of dates or times.")
        if isinstance(value, np.timedelta64):
            if np.isnat(value):
                raise ValueError(f"{name} must be a finite length, not NaT.")
            nanoseconds = value.astype("timedelta64[ns]")
            if nanoseconds.astype(value.dtype) != value:
                raise ValueError(f"{name} must be a time that nanoseconds can count.")
            nanoseconds = int(nanoseconds.view(np.int64))
        else:
            pd = _pandas()
            if pd is not None and isinstance(value, pd.Timedelta):
                nanoseconds = value.value
            else:
                nanoseconds = ((value.days * 86400 + value.seconds) * 10**6
                               + value.microseconds) * 1000
        length = float(nanoseconds) / float(unit)
    elif isinstance(value, numbers.Real):
        try:
            length = float(value)
        except OverflowError:
            length = float("inf") if value > 0 else float("-inf")
    else:
        raise TypeError(f"{name} must be a length (a real number), not {type(value).__name__}.")
    if not np.isfinite(length):
        raise ValueError(f"{name} must be a finite length, not {length}.")
    if length < 0:
        raise ValueError(f"{name} must be a length of 0 or more, not {length}.")
    return length

def _pandas():
    """pandas, if the caller's program has imported it: only then can y be a pandas object."""
    return sys.modules.get("pandas")


def _refuse_kind(dtype):
    if dtype.kind not in "iuf":
        raise TypeError(f"y must hold real numbers (integers or floats), not {dtype.name} values.")


def _samples(y):
    """y as a numpy array of float64 samples, and the pandas object it came from (or None)."""
    pd = _pandas()
    if pd is not None and isinstance(y, (pd.Series, pd.DataFrame)):
        columns = [y] if isinstance(y, pd.Series) else [y[c] for c in y.columns]
        for column in columns:
            dtype = column.dtype
            if (not pd.api.types.is_numeric_dtype(dtype) or pd.api.types.is_bool_dtype(dtype)
                    or pd.api.types.is_complex_dtype(dtype)):
                raise TypeError("y must hold real numbers (integers or floats), "
                                f"not {dtype} values.")
        # A missing value of a nullable column (pd.NA) is a NaN sample.
        return y.to_numpy(dtype=np.float64, na_value=np.nan), y
    if isinstance(y, np.ma.MaskedArray):
        _refuse_kind(y.dtype)
        # A masked sample is a NaN sample: a gap unless nan_policy says otherwise.
        return np.ma.filled(y.astype(np.float64), np.nan), None
    samples = np.asarray(y)
    _refuse_kind(samples.dtype)
    return samples, None


def _series_axis(axis, samples, origin):
    """The axis along which each series runs, as a non-negative number."""
    if axis is None:
        pd = _pandas()
        return 0 if pd is not None and isinstance(origin, pd.DataFrame) else samples.ndim - 1
    number = _whole_number("axis", axis, -_INT32_MAX)
    if not -samples.ndim <= number < samples.ndim:
        raise ValueError(f"axis must lie from {-samples.ndim} to {samples.ndim - 1} for a "
                         f"{samples.ndim}-dimensional y, not {number}.")
    return number % samples.ndim


def _refuse_first_nan(samples):
    gaps = np.isnan(samples)
    if gaps.any():
        where = tuple(int(k) for k in np.argwhere(gaps)[0])
        place = where[0] if len(where) == 1 else where
        raise ValueError(f"y holds a NaN at index {place}, which nan_policy='raise' refuses.")


class _Labels:
    """The labels of a pandas y, without y itself, which a result must not keep alive."""

    def __init__(self, origin):
        pd = _pandas()
        self.series = isinstance(origin, pd.Series)
        self.index = origin.index
        self.name = origin.name if self.series else None
        self.columns = None if self.series else origin.columns

    def wrapped(self, values):
        """values (shaped like y) with y's labels."""
        pd = _pandas()
        if self.series:
            return pd.Series(values, index=self.index, name=self.name, copy=False)
        return pd.DataFrame(values, index=self.index, columns=self.columns, copy=False)

    def per_series(self, values, axis):
        """One value per series of a DataFrame: a Series by column (by row for axis 1)."""
        return _pandas().Series(values, index=self.columns if axis == 0 else self.index,
                                copy=False)


def smooth(y, half_width, min_half_width=0, passes=1, *, x=None, x_unit=None, nan_policy="omit",
           min_count=1, axis=None, threads=None):
    """Smooth a series, or many, with the centred and the adaptive moving average.

    Parameters
    ----------
    y : array_like, pandas.Series or pandas.DataFrame
        The signal: real numbers (any integer or float dtype, any strides),
        taken as float64 samples 1..N in their order. A 1-D array, a list or
        a Series is one series; a 2-D array is many series along `axis`, and
        a DataFrame is one series per column. NaN samples are gaps (see
        `nan_policy`); the masked samples of a masked array and the missing
        values of a nullable pandas column are NaN samples. Strings, None,
        booleans, complex numbers, datetimes and objects are refused. There
        is no limit on N but memory.
    half_width : int, or with `x` a float or a time
        M >= 0: the centred average's window holds the M samples on either
        side of each sample, cut off at the ends of the series. With `x`, a
        length in the units of x (see `x`): the window holds the samples
        within that distance.
    min_half_width : int, or with `x` a float or a time, optional
        Mmin, from 0 to M: the narrowest the adaptive average may make either
        side of a window; with `x`, a length in the units of x. Default 0.
    passes : int, optional
        P >= 1: how many times each average is applied, each pass smoothing
        the output of the one before. Default 1.
    x : array_like, pandas.Index, pandas.Series or 'index', optional
        Where the samples lie, when not evenly spaced: one strictly
        increasing, finite value per sample along `axis` (every series of a
        2-D y shares it). Numbers are taken as they are. Dates or times (a
        DatetimeIndex or TimedeltaIndex, a datetime64 or timedelta64 array,
        a Series of them) count from the first of them in whole nanoseconds,
        then are divided once by the nanoseconds of `x_unit`; a date with a
        time zone counts in UTC. 'index' takes a Series' or DataFrame's own
        index. With x, `half_width` and `min_half_width` are lengths in the
        units of x: real numbers, or times (a pandas Timedelta, a
        datetime.timedelta or a numpy timedelta64) for dates or times,
        converted as x is; `min_count` is any count of 1 or more. See Notes.
        Default None: windows counted in samples.
    x_unit : {'ns', 'us', 'ms', 's', 'min', 'h', 'D', 'W'}, optional
        The unit of an x of dates or times. Default 's', seconds.
    nan_policy : {'omit', 'raise', 'propagate'}, optional
        What a NaN sample is. 'omit' (the default): a gap, which takes part in
        no window of any pass, in no residual of the noise scale and in no
        window of the local dispersion; the windows stay where they are in
        sample positions, and each output, at a gap too, is formed from the
        samples of its window that are present. The change measure that
        narrows the adaptive windows takes the centred values at its two ends
        as they are (filled at a gap), and the N of the noise scale is the
        count of present samples. An infinity is a value, not a gap: it
        changes only the averages whose windows hold it (and the noise
        scale, a number of the whole series, with every dispersion). 'raise': a NaN raises
        ValueError naming its index; infinities are taken as under 'omit'.
        'propagate': NaN and infinity are ordinary values, as in the program,
        and spread through the running sums into later outputs. A series of
        finite samples gives the same bits under every policy.
    min_count : int, optional
        From 1 to 2M + 1 (with `x`, any count of 1 or more): an output is NaN
        where its window holds fewer present samples than this (the centred
        window for `centred`, the adaptive window for `adaptive` and
        `dispersion`). Default 1: only a window of gaps alone gives NaN.
    axis : int, optional
        For a 2-D y, the axis along which each series runs. Default: the last
        axis of an array (each row a series); the index of a DataFrame (each
        column a series).
    threads : int, optional
        How many threads the smoothing may use, at least 1; a count above 256
        is taken as 256. Default None: the CPUs this process may run on at
        most, one per 10,000 samples of the call, as the program fits its
        threads to a series. Many series are spread over the threads, one
        series to a thread at a time. The results are the same bits for every
        count.

    Returns
    -------
    SmoothResult
        With these attributes, each array shaped like y, each per-series
        value a float for one series, an array for a 2-D array and a Series
        by column (or by row, with axis=1) for a DataFrame; a Series or
        DataFrame y gives them with its index, name and columns:

        centred : float64 array
            The centred moving average, P passes.
        adaptive : float64 array
            The adaptive moving average. Every sample's window runs from Mmin
            to M samples on each side, narrowed on the side where the centred
            average changes strongly, so that steps stay steps.
        dispersion : float64 array
            The local dispersion: the standard deviation of the adaptive
            average over the sample's own window divided by the noise scale.
            NaN where the window holds one present sample (always when M = 0).
        noise_scale : float
            K = N * sigma / (2 * M * sqrt(P)): the program's noise scale
            (infinite or NaN when M = 0). With `x`, N is still the count of
            samples (of present ones with gaps) and M is half_width over the
            median step of x (the mean of the two middle steps for an even
            count of steps).
        residual_sigma : float
            sigma: the standard deviation (divisor N - 1) of the residuals
            y - adaptive about their mean, in the units of y: the spread of
            the noise that the average took out.
        left_width, right_width : int64 array
            The half widths L and R of each sample's adaptive window: it runs
            from sample i - L to sample i + R, always within the series.

    Raises
    ------
    TypeError
        In one line, for a width, `passes`, `min_count`, `axis` or `threads`
        that is not a Python or numpy integer (a float, even 5.0, a bool, a
        string, a Fraction or a Decimal), and for a y that is not real
        numbers. With `x`: for a width that is not a real number or a time
        (a bool, a string), a time with an x of numbers, an x that is not
        numbers, dates or times, and an x_unit that is not a string.
    ValueError
        In one line naming the argument and what it may be, for a value out
        of its range (a negative half_width, min_half_width above half_width,
        passes < 1, min_count outside 1..2M + 1, threads < 1, an unknown
        nan_policy, an axis that y lacks), for a y of no or more than two
        dimensions, and for a NaN under nan_policy='raise'. With `x`: for an
        x that does not increase strictly (naming the first position that
        does not), that holds a NaN, an infinity or a NaT (naming it), that
        is not one-dimensional or not as long as y along its axis; for a
        width that is NaN, infinite or negative; for an unknown x_unit, or
        one given with an x of numbers or without x.
    MemoryError
        When the arrays do not fit in memory, while y is converted too.

    Notes
    -----
    Without gaps and infinities the results are the program's, bit for bit.
    With them, each mean of a pass is within 2 units in the last place of the
    exact mean of the present samples of its window in that pass's input,
    unless the window's sum cancels to less than about 1e-12 of its running
    partial sums (the sum is carried in two doubles, restarted every few
    window lengths); so for samples of one binade the P passes stay within 2P
    units of the exact means. The interpreter lock is released while the core computes, so
    several threads may smooth series at once, and a child process started
    by fork (multiprocessing's default on Linux) may call smooth too.

    With `x`, the distance of two samples is the difference of their x, and
    the rules of the averages hold with lengths in x:

    - the centred window of sample i holds the samples j with
      |x(j) - x(i)| <= half_width, cut off at the ends, in every pass;
    - the change measure is C(i) = |a(x(i) + half_width) - a(x(i) -
      half_width)| of the centred average a, a between two samples being
      the straight line between them, where the window is cut off at
      neither end (0 elsewhere); with Q the largest C, the left side of
      sample i is narrowed where C(i + 1) <= C(i), the right side where
      C(i + 1) >= C(i) (C(N + 1) = 0), and a narrowed side keeps the samples
      whose distance over the median step D of x is at most
      max(Mmin / D, M / D - (M / D) * ((1 / Q) * C(i)));
    - the local dispersion runs over the adaptive windows so chosen, and the
      noise scale is as described under Returns;
    - gaps are as without x: each mean is over its window's present samples.

    On an exact grid (every step the same double d, both widths whole
    multiples of d and every x exact), the results are the bits of the call
    without x with half_width / d and min_half_width / d, gaps or not; a
    shift of x that keeps every x exact changes no bit. Elsewhere each mean
    is its window's sum from compensated running sums, rounded once, over
    the window's (present) samples: a time per sample that no width changes.
    Under nan_policy='propagate' with uneven x, a NaN or an infinity reaches
    only the windows that hold it. docs/uneven-sampling.md has a figure.

    Examples
    --------
    >>> import numpy as np, adasmooth
    >>> y = np.repeat([0.0, 10.0, 0.0], 8)
    >>> r = adasmooth.smooth(y, 2)
    >>> r.adaptive[6:10]
    array([ 0.,  0., 10., 10.])
    >>> y[9] = np.nan
    >>> adasmooth.smooth(y, 2).adaptive[8:11]
    array([10., 10., 10.])
    >>> adasmooth.smooth(np.vstack([y, 2 * y]), 2).noise_scale.shape
    (2,)
    >>> x = np.array([0.0, 1.0, 1.5, 4.0])
    >>> adasmooth.smooth([1.0, 2.0, 3.0, 10.0], 1.0, x=x).centred
    array([ 1.5,  2. ,  2.5, 10. ])
    """
    if not isinstance(nan_policy, str) or nan_policy not in _NAN_POLICIES:
        raise ValueError(f"nan_policy must be 'omit', 'raise' or 'propagate', not {nan_policy!r}.")
    if x is None:
        if x_unit is not None:
            raise ValueError("x_unit names the unit of x, and no x is given.")
        m = _whole_number("half_width", half_width, 0)
        m_min = _whole_number("min_half_width", min_half_width, 0, m, f"half_width ({m})")
        least = _whole_number("min_count", min_count, 1, 2 * m + 1,
                              f"2 * half_width + 1 ({2 * m + 1})")
    p = _whole_number("passes", passes, 1)
    count = 0 if threads is None else min(_whole_number("threads", threads, 1, None), _MOST_THREADS)
    samples, origin = _samples(y)
    if samples.ndim not in (1, 2):
        raise ValueError(f"y must be one- or two-dimensional, not {samples.ndim}-dimensional.")
    along = _series_axis(axis, samples, origin)
    if x is not None:
        abscissa, unit = _abscissa(x, x_unit, origin, along, samples.shape[along])
        m = _length("half_width", half_width, unit)
        m_min = _length("min_half_width", min_half_width, unit)
        if m_min > m:
            raise ValueError(f"min_half_width must be a length from 0 to half_width ({m}), "
                             f"not {m_min}.")
        least = _whole_number("min_count", min_count, 1)
    if nan_policy == "raise":
        _refuse_first_nan(samples)
    # The core takes rows, one series each; the results are laid back out like y.
    if samples.ndim == 1:
        rows = np.ascontiguousarray(samples, dtype=np.float64).reshape(1, -1)

        def arranged(values):
            return values[0]
    elif along == 1:
        rows = np.ascontiguousarray(samples, dtype=np.float64)

        def arranged(values):
            return values
    else:
        rows = np.ascontiguousarray(samples.T, dtype=np.float64)

        def arranged(values):
            return values.T
    one_series = samples.ndim == 1
    labels = None if origin is None else _Labels(origin)
    on_x = x is not None
    del samples, origin, y, x  # the result keeps none of them
    if not on_x:
        centred, adaptive, dispersion, scale, sigma, windows = _core.smooth(
            rows, m, m_min, p, nan_policy != "propagate", least, count)
    else:
        centred, adaptive, dispersion, scale, sigma, windows = _core.smooth_x(
            rows, abscissa, m, m_min, p, nan_policy != "propagate", least, count)
        del abscissa
    del rows

    def laid_out(values):
        return arranged(values) if labels is None else labels.wrapped(arranged(values))

    def each(values):
        if one_series:
            return float(values[0])
        return values if labels is None else labels.per_series(values, along)

    def widths(side):
        return laid_out(windows.left() if side == "left" else windows.right())

    return SmoothResult(laid_out(centred), laid_out(adaptive), laid_out(dispersion),
                        each(scale), each(sigma), widths)


def default_threads():
    """The number of threads that threads=None stands for at most.

    Returns
    -------
    int
        The CPUs of this process's affinity mask, at least 1 and at most 256.
    """
    return _core.default_threads()
