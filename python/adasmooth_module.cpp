// The compiled half of the Python module adasmooth: one call that runs the smoothing core on a numpy array.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <utility>

#include "smoothing/smoothing.h"
#include "smoothing/thread_count.h"

namespace py = pybind11;

namespace {

constexpr long long int32_max = std::numeric_limits<std::int32_t>::max();

// The series as one contiguous float64 array: the caller's own array when it
// already is one, otherwise a converted copy (other dtypes, strides, lists,
// pandas Series).
using SeriesArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

SeriesArray series_array(const py::handle& y) {
  // ensure() hands back an empty handle when numpy cannot make doubles of y.
  SeriesArray array = SeriesArray::ensure(y);
  if (!array) {
    throw py::type_error("y must be a one-dimensional sequence of numbers, such as a list, "
                         "a numpy array or a pandas Series.");
  }
  if (array.ndim() != 1) {
    throw py::value_error("y must be one-dimensional, not " + std::to_string(array.ndim()) +
                          "-dimensional.");
  }
  return array;
}

std::int32_t whole_number(const char* name, long long value, long long lowest,
                          const char* lowest_text) {
  if (value < lowest || value > int32_max) {
    throw py::value_error(std::string(name) + " must be a whole number from " + lowest_text +
                          " to 2147483647, not " + std::to_string(value) + ".");
  }
  return static_cast<std::int32_t>(value);
}

// threads: None (0 here) for the count that fitted_thread_count chooses; a
// count above the core's cap, however large, is taken as the cap, since the
// results are the same for every count.
int thread_count(const py::object& threads) {
  if (threads.is_none()) return 0;
  // ints and numpy's integers, not floats
  if (!PyIndex_Check(threads.ptr()))
    throw py::type_error("threads must be None or a whole number of 1 or more.");
  const py::int_ value = py::reinterpret_steal<py::int_>(PyNumber_Index(threads.ptr()));
  if (!value) throw py::error_already_set();
  if (value < py::int_(1)) {
    throw py::value_error("threads must be None or a whole number of 1 or more, not " +
                          py::str(static_cast<const py::handle&>(value)).cast<std::string>() + ".");
  }
  if (value > py::int_(adasmooth::max_thread_count)) return adasmooth::max_thread_count;
  return value.cast<int>();
}

// The threads that threads=None gives a series of `record_count` samples,
// fitted to the work as the program fits its own: the CPUs of the affinity
// mask at most, one per samples_per_worker samples. The program also
// cuts its count, once per run, to the processors that the tasks runnable at
// that instant leave idle; the module does not. One instant is a poor guide
// for calls of some milliseconds each, made one after the other: measured on
// a shared machine, the cut count made whole rounds of such calls take twice
// as long as the full count, and never made them faster. Idle threads sleep
// here as in the program, so that the full count costs other work little.
int fitted_thread_count(std::size_t record_count) {
  return adasmooth::fitted_thread_count(static_cast<std::int64_t>(record_count),
                                        adasmooth::default_thread_count());
}

py::tuple smooth(const py::handle& y, long long half_width, long long min_half_width,
                 long long passes, const py::object& threads) {
  const std::int32_t m = whole_number("half_width", half_width, 0, "0");
  if (min_half_width < 0 || min_half_width > m) {
    throw py::value_error("min_half_width must be a whole number from 0 to half_width (" +
                          std::to_string(m) + "), not " + std::to_string(min_half_width) + ".");
  }
  const auto m_min = static_cast<std::int32_t>(min_half_width);
  const std::int32_t p = whole_number("passes", passes, 1, "1");
  const int chosen_workers = thread_count(threads);
  const SeriesArray values = series_array(y);

  const auto n = static_cast<std::size_t>(values.shape(0));
  const int workers = chosen_workers == 0 ? fitted_thread_count(n) : chosen_workers;
  py::array_t<double> centred(n), adaptive(n), dispersion(n);
  const std::span<const double> y_values(values.data(), n);
  const std::span<double> y_centred(centred.mutable_data(), n);
  const std::span<double> y_adaptive(adaptive.mutable_data(), n);
  const std::span<double> y_dispersion(dispersion.mutable_data(), n);

  double noise_scale = 0.0;
  double residual_sigma = 0.0;
  {
    // The core touches only these arrays, which nothing else in Python holds
    // but `values`; a std::bad_alloc becomes MemoryError once the lock is back.
    py::gil_scoped_release unlocked;
    adasmooth::centred_smooth(y_values, m, p, y_centred, workers);
    // The dispersion array is the adaptive average's working storage until
    // the local dispersion fills it.
    const adasmooth::AdaptiveResult result = adasmooth::adaptive_smooth(
        y_values, y_centred, m, m_min, p, y_adaptive, y_dispersion, workers);
    noise_scale = result.noise_scale();
    residual_sigma = result.residual_sigma();
    adasmooth::local_dispersion(result, y_adaptive, y_dispersion, workers);
  }
  return py::make_tuple(std::move(centred), std::move(adaptive), std::move(dispersion),
                        noise_scale, residual_sigma);
}

}  // namespace

PYBIND11_MODULE(_core, module) {
  module.doc() = "The smoothing core of adasmooth; use adasmooth.smooth, which wraps it.";
  module.def("smooth", &smooth, py::arg("y"), py::arg("half_width"), py::arg("min_half_width"),
             py::arg("passes"), py::arg("threads"),
             "smooth(y, half_width, min_half_width, passes, threads) -> (centred, adaptive, "
             "dispersion, noise_scale, residual_sigma)\n\n"
             "The arguments as adasmooth.smooth takes them, all given; threads may be None.");
  module.def("default_threads", &adasmooth::default_thread_count,
             "The CPUs of this process's affinity mask, at least 1: what threads=None uses.");
}
