"""Generated series for the Python module's tests: steps, noise, tiny and huge values, NaN and infinity."""
import numpy as np


def steps(n=24, width=8, height=10.0):
    """Alternating plateaus of `width` samples: 0, height, 0, ..."""
    return np.where((np.arange(n) // width) % 2 == 1, height, 0.0)


def noisy_steps(n, seed, scale=1.0):
    """Plateaus of random heights and lengths under Gaussian noise, times `scale`."""
    rng = np.random.default_rng(seed)
    levels = np.repeat(rng.normal(0.0, 5.0, n // 50 + 1), 50)[:n]
    return (levels + rng.normal(0.0, 1.0, n)) * scale


def with_specials(n, seed):
    """Noisy steps with a NaN, +infinity and -infinity among the samples."""
    y = noisy_steps(n, seed)
    y[n // 5] = np.nan
    y[n // 2] = np.inf
    y[(4 * n) // 5] = -np.inf
    return y


# (name, series, half_width, min_half_width, passes)
CASES = [
    ("steps", steps(), 2, 0, 1),
    ("noise", np.random.default_rng(1).normal(0.0, 1.0, 5000), 50, 5, 3),
    ("noisy steps", noisy_steps(20000, 2), 30, 3, 2),
    ("tiny values", noisy_steps(3000, 3, 1e-160), 40, 40, 2),
    ("subnormal values", noisy_steps(2000, 4, 1e-310), 10, 2, 1),
    ("huge values", noisy_steps(3000, 5, 1e300), 20, 4, 3),
    ("NaN and infinity", with_specials(4000, 6), 25, 5, 2),
    ("N below 2M", noisy_steps(15, 7), 10, 3, 2),
    ("M = 0", noisy_steps(500, 8), 0, 0, 4),
    ("one sample", np.array([3.25]), 5, 1, 1),
    ("no samples", np.array([]), 3, 1, 2),
]
