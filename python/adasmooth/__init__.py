"""Adaptive, edge-preserving smoothing of a sampled signal.

The same numbers as the adasmooth program, bit for bit, for a series held in
a list, a numpy array or a pandas Series:

    >>> import adasmooth
    >>> r = adasmooth.smooth(y, half_width=50, min_half_width=5, passes=3)
    >>> r.adaptive, r.dispersion, r.noise_scale

See help(adasmooth.smooth) for every argument and result.
"""
from dataclasses import dataclass

import numpy as np

from . import _core

__all__ = ["SmoothResult", "default_threads", "smooth"]


@dataclass(frozen=True, eq=False)
class SmoothResult:
    """What adasmooth.smooth gives back; see help(adasmooth.smooth)."""

    centred: np.ndarray
    adaptive: np.ndarray
    dispersion: np.ndarray
    noise_scale: float
    residual_sigma: float


def smooth(y, half_width, min_half_width=0, passes=1, *, threads=None):
    """Smooth a series with the centred and the adaptive moving average.

    Arguments:
      y               the signal: any one-dimensional sequence of numbers (a
                      list, a numpy array of any numeric dtype and any stride, a
                      pandas Series, whose index is ignored), taken as float64
                      samples 1..N in their order. NaN and infinity are ordinary
                      values; they spread into the averages around them. There
                      is no limit on N but memory.
      half_width      M, a whole number >= 0: the centred average's window holds
                      the M samples on either side of each sample, cut off at
                      the ends of the series.
      min_half_width  Mmin, a whole number from 0 to M: the narrowest the
                      adaptive average may make either side of a window.
      passes          P, a whole number >= 1: how many times each average is
                      applied, each pass smoothing the output of the one before.
      threads         how many threads the smoothing may use: a whole number
                      >= 1, or None: the CPUs this process may run on at most,
                      one per 10,000 samples, as the program fits its threads
                      to a series. The results are the same for every value.

    Returns a SmoothResult with:
      centred         float64 array of N: the centred moving average, P passes.
      adaptive        float64 array of N: the adaptive moving average. Every
                      sample's window runs from Mmin to M samples on each side,
                      narrowed on the side where the centred average changes
                      strongly, so that steps stay steps.
      dispersion      float64 array of N: the local dispersion, the standard
                      deviation of the adaptive average over the sample's own
                      window divided by the noise scale. NaN where the window is
                      the sample alone (always when M = 0).
      noise_scale     K = N * sigma / (2 * M * sqrt(P)), a float: the program's
                      noise scale (infinite or NaN when M = 0).
      residual_sigma  sigma, a float: the standard deviation (divisor N - 1) of
                      the residuals y - adaptive about their mean, in the units
                      of y: the spread of the noise that the average took out.

    Raises ValueError (one sentence naming the argument and what it may be) for
    a negative half_width or min_half_width, min_half_width > half_width,
    passes < 1, threads < 1 or a y of more than one dimension; TypeError for a
    y that is not numbers; MemoryError when the arrays do not fit in memory.
    The interpreter lock is released while the core computes, so several
    threads may smooth series at once.
    """
    return SmoothResult(*_core.smooth(y, half_width, min_half_width, passes, threads))


def default_threads():
    """The number of threads that threads=None stands for: the CPUs of this
    process's affinity mask, at least 1."""
    return _core.default_threads()
