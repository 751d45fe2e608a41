"""The Python module adasmooth against the C++ core, the program's result files and its own argument rules."""
import os
import pydoc
import subprocess
import sys
import textwrap

import numpy as np
import pandas as pd
import pytest

import adasmooth
from conftest import bits, same_bits
from series import CASES, noisy_steps, with_specials


def result_tuple(r):
    return (r.centred, r.adaptive, r.dispersion, r.noise_scale, r.residual_sigma)


def assert_same_result(got, expected):
    names = ("centred", "adaptive", "dispersion", "noise_scale", "residual_sigma")
    for name, a, b in zip(names, got, expected):
        assert same_bits(a, b), name


@pytest.mark.parametrize("name, y, m, m_min, p", CASES, ids=[c[0] for c in CASES])
def test_arrays_equal_the_core_bit_for_bit(name, y, m, m_min, p, core_reference, tmp_path):
    # A finite series gives the core's bits under every policy; NaN and
    # infinity are the core's ordinary values under 'propagate' alone.
    finite = bool(np.isfinite(y).all())
    expected = core_reference(y, m, m_min, p, 0, tmp_path)
    for policy in ("omit", "raise", "propagate") if finite else ("propagate",):
        r = adasmooth.smooth(y, m, m_min, p, nan_policy=policy)
        for array in (r.centred, r.adaptive, r.dispersion):
            assert isinstance(array, np.ndarray) and array.dtype == np.float64
            assert array.shape == y.shape
        for widths in (r.left_width, r.right_width):
            assert widths.dtype == np.int64 and widths.shape == y.shape
        assert type(r.noise_scale) is float and type(r.residual_sigma) is float
        assert_same_result(result_tuple(r), expected)


def test_steps_stay_steps():
    # Eight zeros, eight tens, eight zeros: no adaptive window straddles a step.
    y = np.repeat([0.0, 10.0, 0.0], 8)
    r = adasmooth.smooth(y, 2)
    assert same_bits(r.adaptive, y)
    assert r.noise_scale == 0.0 and r.residual_sigma == 0.0
    # The windows that keep them so, as the adaptive average chose them.
    assert r.left_width.tolist() == [0, 1, 2, 2, 2, 2, 2, 0, 0, 0, 1, 1, 2, 2, 2, 0, 0, 0, 1, 1,
                                     2, 2, 2, 2]
    assert r.right_width.tolist() == [2, 2, 2, 2, 1, 1, 0, 0, 2, 2, 2, 1, 1, 1, 0, 0, 2, 2, 2, 2,
                                      2, 2, 1, 0]


def write_run(folder, y, m, m_min, p):
    """A working folder for the program: datos.dat and a data file of x = 1..N
    and y written in the shortest form that reads back as the same double."""
    lines = ["x y"] + [f"{i + 1} {v!r}" for i, v in enumerate(y.tolist())]
    (folder / "signal.txt").write_text("\n".join(lines) + "\n")
    (folder / "datos.dat").write_text(
        f"signal.txt\ncentred.txt\nadaptive.txt\n{m}\n{m_min}\n{p}\n")


RUN_CASES = [
    ("noisy steps", noisy_steps(5000, 11), 30, 3, 2),
    ("tiny values", noisy_steps(2000, 12, 1e-160), 25, 25, 2),
    ("huge values", noisy_steps(2000, 13, 1e300), 20, 4, 3),
    ("N below 2M", noisy_steps(9, 14), 6, 1, 1),
    ("M = 0", noisy_steps(300, 15), 0, 0, 2),
]


@pytest.mark.parametrize("name, y, m, m_min, p", RUN_CASES, ids=[c[0] for c in RUN_CASES])
def test_result_records_equal_the_programs_files(name, y, m, m_min, p, program, result_records,
                                                 tmp_path):
    write_run(tmp_path, y, m, m_min, p)
    run = subprocess.run([program], cwd=tmp_path, capture_output=True, stdin=subprocess.DEVNULL)
    assert run.returncode == 0, run.stderr
    r = adasmooth.smooth(y, m, m_min, p)
    x = np.arange(1, len(y) + 1, dtype=np.float64)
    centred, adaptive = result_records(x, r.centred, r.adaptive, r.dispersion, tmp_path)
    assert centred == (tmp_path / "centred.txt").read_bytes()
    assert adaptive == (tmp_path / "adaptive.txt").read_bytes()


def test_pandas_series_and_other_forms_give_the_float64_results():
    y = noisy_steps(3001, 21)
    expected = result_tuple(adasmooth.smooth(y, 12, 2, 2))
    wide = np.repeat(y, 3)[::3]  # a strided view
    inputs = {
        "pandas Series": pd.Series(y, index=pd.date_range("2000-01-01", periods=len(y), freq="h")),
        "list": y.tolist(),
        "strided view": wide,
        "reversed view": y[::-1].copy()[::-1],
        "read-only array": np.frombuffer(y.tobytes()),
    }
    for name, value in inputs.items():
        r = adasmooth.smooth(value, 12, 2, 2)
        assert isinstance(r.adaptive, pd.Series if name == "pandas Series" else np.ndarray), name
        assert_same_result([np.asarray(v) for v in result_tuple(r)], expected)
    # Other dtypes are converted to float64 first.
    ints = np.arange(500, dtype=np.int32) % 17
    assert_same_result(result_tuple(adasmooth.smooth(ints, 5)),
                       result_tuple(adasmooth.smooth(ints.astype(np.float64), 5)))
    singles = y.astype(np.float32)
    assert_same_result(result_tuple(adasmooth.smooth(pd.Series(singles), 5)),
                       result_tuple(adasmooth.smooth(singles.astype(np.float64), 5)))


def test_the_input_is_left_unchanged():
    y = noisy_steps(1000, 22)
    before = y.copy()
    adasmooth.smooth(y, 10, 1, 3)
    assert same_bits(y, before)


def test_every_thread_count_gives_the_same_results():
    y = with_specials(60000, 31)
    runs = [result_tuple(adasmooth.smooth(y, 40, 4, 2, threads=t)) for t in (1, 2, 7, None, np.int64(3))]
    for other in runs[1:]:
        assert_same_result(other, runs[0])
    assert adasmooth.default_threads() == len(os.sched_getaffinity(0))


def test_help_explains_every_argument_and_result():
    text = pydoc.render_doc(adasmooth.smooth, renderer=pydoc.plaintext)
    for word in ("half_width", "min_half_width", "passes", "nan_policy", "min_count", "axis",
                 "threads", "centred", "adaptive", "dispersion", "noise_scale", "residual_sigma",
                 "left_width", "right_width", "N * sigma / (2 * M * sqrt(P))", "Parameters",
                 "Returns", "Raises", "Notes", "Examples", "TypeError", "ValueError",
                 "MemoryError"):
        assert word in text, word


@pytest.mark.parametrize("y, room", [
    # The results fit under the address-space limit, the core's own working
    # storage (several arrays of N) does not: the core's allocation fails.
    ("np.zeros(n)", "3 * 8 * n + (64 << 20)"),
    # The float64 copy of single-precision samples does not fit.
    ("np.zeros(n, dtype=np.float32)", "2 * n"),
], ids=["working storage", "converting y"])
def test_a_failed_allocation_raises_memory_error(y, room):
    script = textwrap.dedent(f"""
        import resource
        import numpy as np
        import adasmooth
        n = 50_000_000
        y = {y}
        with open("/proc/self/status") as status:
            used = next(int(l.split()[1]) * 1024 for l in status if l.startswith("VmSize:"))
        limit = used + {room}
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        try:
            adasmooth.smooth(y, 10, 1, 1, threads=1)
        except MemoryError:
            print("MemoryError")
    """)
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == "MemoryError"


def test_the_type_stub_and_the_docstring_name_every_argument():
    import ast
    import inspect
    from pathlib import Path

    stub = ast.parse((Path(adasmooth.__file__).parent / "__init__.pyi").read_text())
    stubbed = next(node for node in stub.body
                   if isinstance(node, ast.FunctionDef) and node.name == "smooth")
    stub_names = [a.arg for a in stubbed.args.args + stubbed.args.kwonlyargs]
    names = list(inspect.signature(adasmooth.smooth).parameters)
    assert stub_names == names
    documented = adasmooth.smooth.__doc__.split("Returns\n")[0]
    for name in names:
        assert f"\n    {name} : " in documented, name
    # The units of x_unit: the module's, the stub's and the docstring's alike.
    unit_node = next(a for a in stubbed.args.kwonlyargs if a.arg == "x_unit").annotation
    stub_units = [e.value for e in unit_node.slice.elts if e.value is not None]
    units = list(adasmooth._UNIT_NANOSECONDS)
    assert stub_units == units
    assert "x_unit : {" + ", ".join(repr(u) for u in units) + "}" in documented
    fields = [name for name in adasmooth.SmoothResult.__dataclass_fields__
              if not name.startswith("_")] + ["left_width", "right_width"]
    stub_result = next(node for node in stub.body
                       if isinstance(node, ast.ClassDef) and node.name == "SmoothResult")
    stubbed_fields = [n.target.id if isinstance(n, ast.AnnAssign) else n.name
                      for n in stub_result.body if isinstance(n, (ast.AnnAssign, ast.FunctionDef))]
    assert stubbed_fields == fields


def test_a_result_survives_a_pickle_with_its_widths():
    import pickle
    y = pd.Series(with_specials(3000, 91), name="s")
    r = adasmooth.smooth(y, 20, 2, 2)
    back = pickle.loads(pickle.dumps(r))
    for name in ("centred", "adaptive", "dispersion", "left_width", "right_width"):
        assert getattr(back, name).equals(getattr(r, name)), name
    assert same_bits([back.noise_scale, back.residual_sigma], [r.noise_scale, r.residual_sigma])


def test_the_docstring_examples_print_what_they_say():
    import doctest
    runner = doctest.DocTestRunner()
    for test in doctest.DocTestFinder().find(adasmooth.smooth, "smooth"):
        runner.run(test)
    assert runner.summarize(verbose=False).failed == 0


@pytest.mark.parametrize("make", [lambda y: y, lambda y: pd.Series(y),
                                  lambda y: pd.DataFrame({"a": y, "b": y})],
                         ids=["array", "Series", "DataFrame"])
def test_a_result_does_not_keep_the_input_alive(make):
    import gc
    import weakref
    y = make(noisy_steps(5000, 92))
    r = adasmooth.smooth(y, 10)
    alive = weakref.ref(y)
    del y
    gc.collect()
    assert alive() is None
    assert len(r.left_width) == 5000
