#!/usr/bin/env python3
"""The same job as adasmooth, as a short numpy script, for comparing run times.

Run it in a folder that holds datos.dat, like the program. It reads the same
files and writes the same two result files, with the same windows, but its sums
are grouped differently (cumulative sums) and its number forms are printf's, so
its output is close to the program's, not equal to it.
"""
import numpy as np


def control_values(path="datos.dat"):
    records = [r.strip() for r in open(path, encoding="latin-1") if r.strip()]
    names = [r.split()[0].strip("'\"") for r in records[:3]]
    ints = [int(float(r.split()[0])) for r in records[3:6]]
    return names, ints


def window_means(values, first, last):
    """Mean of values[first..last] (inclusive, 0-based) for every sample."""
    cs = np.concatenate(([0.0], np.cumsum(values)))
    return (cs[last + 1] - cs[first]) / (last - first + 1)


def main():
    (data, out_centred, out_adaptive), (m, m_min, passes) = control_values()
    xy = np.loadtxt(data, skiprows=1, usecols=(0, 1))
    x, y = xy[:, 0], xy[:, 1]
    n = len(y)
    print(" Numero de datos=%12d" % n)
    y_centred, a, dispersion, k = smooth_arrays(y, m, m_min, passes)
    print("%24.15G" % k)
    np.savetxt(out_centred, np.column_stack((x, y_centred)), fmt="%8.0f %11.4E", newline="\r\n")
    np.savetxt(out_adaptive, np.column_stack((x, a, dispersion)), fmt="%8.0f %11.4E %11.4E",
               newline="\r\n")


def smooth_arrays(y, m, m_min, passes):
    """The compute part: (centred, adaptive, dispersion, noise scale) of y."""
    n = len(y)
    i = np.arange(n)

    def centred(series):
        first, last = np.maximum(i - m, 0), np.minimum(i + m, n - 1)
        for _ in range(passes):
            series = window_means(series, first, last)
        return series

    y_centred = centred(y)
    change = np.zeros(n)
    if n > 2 * m:
        change[m:n - m] = np.abs(y_centred[2 * m:] - y_centred[:n - 2 * m])
    q = change.max() if n else 0.0
    with np.errstate(divide="ignore", invalid="ignore"):
        v = m - m * (change / q)
    v = np.where(np.isfinite(v), np.trunc(v), -2147483648).astype(np.int64)
    narrowed = np.maximum(m_min, v)
    d = np.diff(np.append(change, 0.0))
    left = np.where(d <= 0, narrowed, m)
    right = np.where(d >= 0, narrowed, m)
    right = np.minimum(right, n - 1 - i)
    left = np.minimum(left, i)
    first, last = i - left, i + right

    a = y
    for _ in range(passes):
        a = window_means(a, first, last)
    r = (y - a) - (y.sum() - a.sum()) / n
    with np.errstate(divide="ignore", invalid="ignore"):
        sigma = np.sqrt((r * r).sum() / (n - 1))
        k = n * sigma / (m * np.sqrt(passes) * 2)
        mean = window_means(a, first, last)
        cs2 = np.concatenate(([0.0], np.cumsum(a * a)))
        w = last - first + 1
        sq = (cs2[last + 1] - cs2[first]) - w * mean * mean
        dispersion = np.sqrt(np.maximum(sq, 0.0) / (w - 1)) / k
    return y_centred, a, dispersion, k


if __name__ == "__main__":
    main()
