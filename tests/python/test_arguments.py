"""The Python module's argument rules: what it refuses, with which exception, in one line."""
from decimal import Decimal
from fractions import Fraction
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

import adasmooth

Y = [1.0, 2.0, 3.0, 4.0]


def one_line(raised):
    message = str(raised.value)
    assert "\n" not in message and message.endswith("."), message
    return message


# (call, exception, start of its message)
REFUSED = [
    # Counts are Python or numpy integers, nothing else.
    (lambda: adasmooth.smooth(Y, 5.0), TypeError, "half_width must be an integer, not float"),
    (lambda: adasmooth.smooth(Y, 1.5), TypeError, "half_width must be an integer"),
    (lambda: adasmooth.smooth(Y, np.float32(5.5)), TypeError, "half_width must be an integer"),
    (lambda: adasmooth.smooth(Y, Fraction(11, 2)), TypeError, "half_width must be an integer"),
    (lambda: adasmooth.smooth(Y, Decimal("5.9")), TypeError, "half_width must be an integer"),
    (lambda: adasmooth.smooth(Y, np.array(5.5)), TypeError, "half_width must be an integer"),
    (lambda: adasmooth.smooth(Y, "3"), TypeError, "half_width must be an integer, not str"),
    (lambda: adasmooth.smooth(Y, True), TypeError, "half_width must be an integer, not bool"),
    (lambda: adasmooth.smooth(Y, 3, np.bool_(True)), TypeError, "min_half_width must be"),
    (lambda: adasmooth.smooth(Y, 3, 1, 2.0), TypeError, "passes must be an integer"),
    (lambda: adasmooth.smooth(Y, 3, min_count=1.0), TypeError, "min_count must be an integer"),
    (lambda: adasmooth.smooth(Y, 1, threads=np.float32(2.5)), TypeError, "threads must be"),
    (lambda: adasmooth.smooth(Y, 1, threads=2.0), TypeError, "threads must be an integer"),
    (lambda: adasmooth.smooth(Y, 1, axis=0.0), TypeError, "axis must be an integer"),
    # ... within their ranges.
    (lambda: adasmooth.smooth(Y, -1), ValueError, "half_width must be a whole number from 0"),
    (lambda: adasmooth.smooth(Y, 2**31), ValueError, "half_width must be a whole number"),
    (lambda: adasmooth.smooth(Y, 3, -1), ValueError, "min_half_width must be"),
    (lambda: adasmooth.smooth(Y, 3, 4), ValueError,
     "min_half_width must be a whole number from 0 to half_width (3), not 4"),
    (lambda: adasmooth.smooth(Y, 3, 1, 0), ValueError, "passes must be"),
    (lambda: adasmooth.smooth(Y, 3, 1, -2), ValueError, "passes must be"),
    (lambda: adasmooth.smooth(Y, 2, min_count=0), ValueError, "min_count must be"),
    (lambda: adasmooth.smooth(Y, 2, min_count=6), ValueError,
     "min_count must be a whole number from 1 to 2 * half_width + 1 (5), not 6"),
    (lambda: adasmooth.smooth(Y, 1, threads=0), ValueError, "threads must be"),
    (lambda: adasmooth.smooth(Y, 1, threads=-3), ValueError, "threads must be"),
    (lambda: adasmooth.smooth(Y, 1, nan_policy="skip"), ValueError, "nan_policy must be"),
    (lambda: adasmooth.smooth(Y, 1, nan_policy=None), ValueError, "nan_policy must be"),
    (lambda: adasmooth.smooth(Y, 1, axis=1), ValueError, "axis must lie from -1 to 0"),
    (lambda: adasmooth.smooth(np.zeros((2, 3)), 1, axis=-3), ValueError, "axis must lie"),
    # y: real numbers, of one or two dimensions.
    (lambda: adasmooth.smooth(["1", "2"], 1), TypeError, "y must hold real numbers"),
    (lambda: adasmooth.smooth([1.0, None, 3.0], 1), TypeError, "y must hold real numbers"),
    (lambda: adasmooth.smooth(np.array([1 + 2j, 3j]), 1), TypeError,
     "y must hold real numbers (integers or floats), not complex128 values"),
    (lambda: adasmooth.smooth(np.array(["2000-01-01", "2000-01-02"], dtype="datetime64[D]"), 1),
     TypeError, "y must hold real numbers"),
    (lambda: adasmooth.smooth(np.array([1.0, 2.0], dtype=object), 1), TypeError,
     "y must hold real numbers"),
    (lambda: adasmooth.smooth(np.array([True, False]), 1), TypeError, "y must hold real numbers"),
    (lambda: adasmooth.smooth(pd.Series(["a", "b"]), 1), TypeError, "y must hold real numbers"),
    (lambda: adasmooth.smooth(pd.DataFrame({"a": [1.0, 2.0], "b": ["x", "y"]}), 1), TypeError,
     "y must hold real numbers"),
    (lambda: adasmooth.smooth(5.0, 1), ValueError, "y must be one- or two-dimensional, not 0"),
    (lambda: adasmooth.smooth(np.zeros((3, 1, 2)), 1), ValueError,
     "y must be one- or two-dimensional, not 3-dimensional"),
    # A NaN under nan_policy='raise', by its index.
    (lambda: adasmooth.smooth([1.0, 2.0, np.nan, np.nan], 1, nan_policy="raise"), ValueError,
     "y holds a NaN at index 2, which nan_policy='raise' refuses"),
    (lambda: adasmooth.smooth(np.array([[1.0, 2.0], [3.0, np.nan]]), 1, nan_policy="raise"),
     ValueError, "y holds a NaN at index (1, 1)"),
]


@pytest.mark.parametrize("call, exception, start", REFUSED,
                         ids=[f"{k}-{row[2][:40]}" for k, row in enumerate(REFUSED)])
def test_a_refused_argument_raises_one_line_naming_it(call, exception, start):
    with pytest.raises(exception) as raised:
        call()
    assert type(raised.value) is exception
    assert one_line(raised).startswith(start)


def test_a_huge_series_in_the_message_is_never_printed():
    # pybind11's own refusal printed the whole argument; ours names the type.
    with pytest.raises(TypeError) as raised:
        adasmooth.smooth(pd.Series(np.arange(100000.0)), 1.5)
    assert len(one_line(raised)) < 80


@pytest.mark.parametrize("value", [np.int8(3), np.int64(3), np.uint16(3), 3])
def test_python_and_numpy_integers_are_counts(value):
    r = adasmooth.smooth(Y, value, min_half_width=value - 2, passes=value - 2,
                         min_count=value - 2, threads=value)
    expected = adasmooth.smooth(Y, 3, 1, 1)
    assert np.array_equal(r.adaptive, expected.adaptive)


def test_a_masked_samples_is_a_gap():
    y = np.ma.masked_array([1.0, 2.0, 100.0, 4.0, 5.0], mask=[0, 0, 1, 0, 0])
    with_nan = np.array([1.0, 2.0, np.nan, 4.0, 5.0])
    assert np.array_equal(adasmooth.smooth(y, 1).centred, adasmooth.smooth(with_nan, 1).centred)
    assert adasmooth.smooth(y, 1).centred[2] == 3.0
    with pytest.raises(ValueError, match="index 2"):
        adasmooth.smooth(y, 1, nan_policy="raise")


def test_a_nullable_pandas_columns_missing_value_is_a_gap():
    y = pd.Series([1.0, 2.0, None, 4.0, 5.0], dtype="Float64")
    assert adasmooth.smooth(y, 1).centred.tolist() == [1.5, 1.5, 3.0, 4.5, 4.5]


def test_version_is_the_projects():
    # Written once, in VERSION at the top of the checkout, for CMake and pip.
    version = (Path(__file__).resolve().parents[2] / "VERSION").read_text().strip()
    assert adasmooth.__version__ == version
