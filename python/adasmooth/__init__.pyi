# Types of the Python module adasmooth, for type checkers.
from collections.abc import Sequence
from dataclasses import dataclass
from typing import SupportsFloat, Union

import numpy as np
import numpy.typing as npt

__all__ = ["SmoothResult", "default_threads", "smooth"]

@dataclass(frozen=True, eq=False)
class SmoothResult:
    centred: npt.NDArray[np.float64]
    adaptive: npt.NDArray[np.float64]
    dispersion: npt.NDArray[np.float64]
    noise_scale: float
    residual_sigma: float

def smooth(
    y: Union[npt.ArrayLike, Sequence[SupportsFloat]],
    half_width: int,
    min_half_width: int = ...,
    passes: int = ...,
    *,
    threads: int | None = ...,
) -> SmoothResult: ...
def default_threads() -> int: ...
