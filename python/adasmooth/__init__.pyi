# Types of the Python module adasmooth, for type checkers; help(adasmooth.smooth) says what each means.
import datetime
from collections.abc import Sequence
from dataclasses import dataclass
from typing import Literal, SupportsFloat, Union

import numpy as np
import numpy.typing as npt
import pandas as pd

__all__ = ["SmoothResult", "__version__", "default_threads", "smooth"]

__version__: str

# Shaped like y: an array for an array or a list, a Series for a Series, a
# DataFrame for a DataFrame.
_Samples = Union[npt.NDArray[np.float64], pd.Series, pd.DataFrame]
_Widths = Union[npt.NDArray[np.int64], pd.Series, pd.DataFrame]
# One value per series: a float for one series, an array for a 2-D array, a
# Series by label for a DataFrame.
_PerSeries = Union[float, npt.NDArray[np.float64], pd.Series]

@dataclass(frozen=True, eq=False)
class SmoothResult:
    centred: _Samples
    adaptive: _Samples
    dispersion: _Samples
    noise_scale: _PerSeries
    residual_sigma: _PerSeries
    @property
    def left_width(self) -> _Widths: ...
    @property
    def right_width(self) -> _Widths: ...

# A width: a count of samples without x; with x a length in its units (a real
# number, or a time when x holds dates or times).
_Width = Union[int, np.integer, float, np.floating, datetime.timedelta, np.timedelta64]

def smooth(
    y: Union[npt.ArrayLike, Sequence[SupportsFloat], pd.Series, pd.DataFrame],
    half_width: _Width,
    min_half_width: _Width = ...,
    passes: Union[int, np.integer] = ...,
    *,
    x: Union[npt.ArrayLike, pd.Index, pd.Series, Literal["index"], None] = ...,
    x_unit: Literal["ns", "us", "ms", "s", "min", "h", "D", "W", None] = ...,
    nan_policy: Literal["omit", "raise", "propagate"] = ...,
    min_count: Union[int, np.integer] = ...,
    axis: Union[int, np.integer, None] = ...,
    threads: Union[int, np.integer, None] = ...,
) -> SmoothResult: ...
def default_threads() -> int: ...
