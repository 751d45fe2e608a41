// The compiled half of the Python module adasmooth: the smoothing core's one call on each row of a float64 array, the rows spread over threads.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/thread_team.h"
#include "smoothing/smoothing.h"
#include "smoothing/thread_count.h"
#include "smoothing/x_windows.h"

namespace py = pybind11;

namespace {

// The rows of `y`, each a series; the wrapper hands over a C-contiguous
// float64 array of two dimensions, and this module takes nothing else.
using Rows = py::array_t<double, py::array::c_style>;

// The threads that threads=None gives `series` series of `length` samples,
// fitted to the work as the program fits its own: the CPUs of the affinity
// mask at most, one per driver's samples_per_worker samples. The program also
// cuts its count, once per run, to the processors that the tasks runnable at
// that instant leave idle; the module does not. One instant is a poor guide
// for calls of some milliseconds each, made one after the other: measured on
// a shared machine, the cut count made whole rounds of such calls take twice
// as long as the full count, and never made them faster. Idle threads sleep
// here as in the program, so that the full count costs other work little.
int fitted_thread_count(std::size_t series, std::size_t length) {
  const auto samples = static_cast<std::int64_t>(series * length);
  return adasmooth::fitted_thread_count(samples, adasmooth::default_thread_count());
}

// The windows of every row's adaptive average, kept as the core chose them
// (4-byte half widths) until Python asks for them as int64 arrays.
class Windows {
 public:
  explicit Windows(std::size_t length) : length_(length) {}

  py::array_t<std::int64_t> left() const { return widths(true); }
  py::array_t<std::int64_t> right() const { return widths(false); }

  std::vector<std::optional<adasmooth::AdaptiveResult>>& results() { return results_; }
  // The windows of a call on x, one result per row, in place of results().
  std::vector<adasmooth::AdaptiveResultX>& x_results() { return x_results_; }

 private:
  py::array_t<std::int64_t> widths(bool left) const {
    const auto rows = static_cast<py::ssize_t>(results_.size() + x_results_.size());
    py::array_t<std::int64_t> out(
        std::vector<py::ssize_t>{rows, static_cast<py::ssize_t>(length_)});
    std::int64_t* to = out.mutable_data();
    for (const auto& result : results_) {
      const std::span<const std::int32_t> from =
          left ? result->left_half_widths() : result->right_half_widths();
      std::copy(from.begin(), from.end(), to);
      to += length_;
    }
    for (const auto& result : x_results_) {
      const std::vector<std::int32_t>& from =
          left ? result.left_half_widths : result.right_half_widths;
      std::copy(from.begin(), from.end(), to);
      to += length_;
    }
    return out;
  }

  std::size_t length_;
  std::vector<std::optional<adasmooth::AdaptiveResult>> results_;
  std::vector<adasmooth::AdaptiveResultX> x_results_;
};

// Runs run_row(row, threads_per_row) for every row of a call of `rows` rows of
// `length` samples, the rows spread over the threads (one member per row at
// most, a row getting the threads left over), without the interpreter lock.
// A failure is kept by row and the one of the first row raised, so that the
// outcome is the same for every thread count; std::bad_alloc becomes
// MemoryError once the lock is back.
template <typename RunRow>
void run_rows(std::size_t rows, std::size_t length, int threads, const RunRow& run_row) {
  const int workers = threads > 0 ? threads : fitted_thread_count(rows, length);
  const int team =
      static_cast<int>(std::clamp<std::size_t>(rows, 1, static_cast<std::size_t>(workers)));
  const int threads_per_row = std::max(1, workers / team);
  // The core touches only the call's arrays, which nothing else in Python
  // holds but `y` (and `x`).
  py::gil_scoped_release unlocked;
  std::vector<std::exception_ptr> failures(rows);
  const auto guarded_row = [&](std::size_t row) {
    try {
      run_row(row, threads_per_row);
    } catch (...) {
      failures[row] = std::current_exception();
    }
  };
  if (team == 1) {
    for (std::size_t row = 0; row < rows; ++row) guarded_row(row);
  } else {
    adasmooth::platform::run_team(team, [&](int member, int members) {
      for (auto row = static_cast<std::size_t>(member); row < rows;
           row += static_cast<std::size_t>(members))
        guarded_row(row);
    });
  }
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

// The arrays a call fills: three shaped like y, two with one value per row.
struct CallOutputs {
  explicit CallOutputs(const Rows& y)
      : centred(shape(y)), adaptive(shape(y)), dispersion(shape(y)),
        noise_scale(y.shape(0)), residual_sigma(y.shape(0)) {}

  static std::vector<py::ssize_t> shape(const Rows& y) { return {y.shape(0), y.shape(1)}; }

  // Where the core writes row `row` of `length` samples.
  adasmooth::SmoothingOutputs row(std::size_t row, std::size_t length) {
    const std::size_t offset = row * length;
    return {{centred.mutable_data() + offset, length},
            {adaptive.mutable_data() + offset, length},
            {dispersion.mutable_data() + offset, length}};
  }

  py::tuple handed_over(std::unique_ptr<Windows> windows) {
    return py::make_tuple(std::move(centred), std::move(adaptive), std::move(dispersion),
                          std::move(noise_scale), std::move(residual_sigma),
                          py::cast(std::move(windows)));
  }

  py::array_t<double> centred, adaptive, dispersion, noise_scale, residual_sigma;
};

// The noise scale and sigma of a row's result, of either call.
double noise_scale_of(const std::optional<adasmooth::AdaptiveResult>& result) {
  return result->noise_scale();
}
double noise_scale_of(const adasmooth::AdaptiveResultX& result) { return result.noise_scale; }
double residual_sigma_of(const std::optional<adasmooth::AdaptiveResult>& result) {
  return result->residual_sigma();
}
double residual_sigma_of(const adasmooth::AdaptiveResultX& result) { return result.residual_sigma; }

// The rows of `y` smoothed into the call's arrays: smooth_row(samples,
// outputs, threads_per_row) smooths one row and gives its result, which the
// windows keep in their list `results_of` for the call's kind.
template <auto results_of, typename SmoothRow>
py::tuple smooth_rows(const Rows& y, int threads, const SmoothRow& smooth_row) {
  const auto rows = static_cast<std::size_t>(y.shape(0));
  const auto length = static_cast<std::size_t>(y.shape(1));
  CallOutputs outputs(y);
  auto windows = std::make_unique<Windows>(length);
  auto& results = ((*windows).*results_of)();
  results.resize(rows);
  const double* const samples = y.data();
  double* const k = outputs.noise_scale.mutable_data();
  double* const sigma = outputs.residual_sigma.mutable_data();
  run_rows(rows, length, threads, [&](std::size_t row, int threads_per_row) {
    results[row] = smooth_row(std::span<const double>(samples + row * length, length),
                              outputs.row(row, length), threads_per_row);
    k[row] = noise_scale_of(results[row]);
    sigma[row] = residual_sigma_of(results[row]);
  });
  return outputs.handed_over(std::move(windows));
}

py::tuple smooth(const Rows& y, std::int32_t half_width, std::int32_t min_half_width,
                 std::int32_t passes, bool omit_gaps, std::int32_t min_count, int threads) {
  if (y.ndim() != 2) throw py::value_error("y must be two-dimensional here.");
  const adasmooth::SmoothingParameters parameters{
      half_width, min_half_width, passes,
      omit_gaps ? adasmooth::NanPolicy::omit : adasmooth::NanPolicy::propagate, min_count};
  return smooth_rows<&Windows::results>(
      y, threads,
      [&](std::span<const double> row, const adasmooth::SmoothingOutputs& outputs,
          int threads_per_row) {
        return adasmooth::smooth(row, parameters, outputs, threads_per_row);
      });
}

// As smooth, with windows measured in x, one x (of y's row length) for every
// row; the widths are lengths in the units of x.
py::tuple smooth_x(const Rows& y, const py::array_t<double, py::array::c_style>& x,
                   double half_width, double min_half_width, std::int32_t passes, bool omit_gaps,
                   std::int32_t min_count, int threads) {
  if (y.ndim() != 2 || x.ndim() != 1 || x.shape(0) != y.shape(1))
    throw py::value_error("y must be two-dimensional and x one row long here.");
  const adasmooth::SmoothingParametersX parameters{
      half_width, min_half_width, passes,
      omit_gaps ? adasmooth::NanPolicy::omit : adasmooth::NanPolicy::propagate, min_count};
  const std::span<const double> abscissa(x.data(), static_cast<std::size_t>(y.shape(1)));
  return smooth_rows<&Windows::x_results>(
      y, threads,
      [&](std::span<const double> row, const adasmooth::SmoothingOutputs& outputs,
          int threads_per_row) {
        return adasmooth::smooth_x(abscissa, row, parameters, outputs, threads_per_row);
      });
}

}  // namespace

PYBIND11_MODULE(_core, module) {
  module.doc() = "The smoothing core of adasmooth; use adasmooth.smooth, which wraps it.";
  module.def("smooth", &smooth, py::arg("y"), py::arg("half_width"), py::arg("min_half_width"),
             py::arg("passes"), py::arg("omit_gaps"), py::arg("min_count"), py::arg("threads"),
             "smooth(y, half_width, min_half_width, passes, omit_gaps, min_count, threads) -> "
             "(centred, adaptive, dispersion, noise_scale, residual_sigma, windows)\n\n"
             "Each row of the C-contiguous float64 array y is one series; the arguments are "
             "those that adasmooth.smooth checked; threads 0 fits the count to the work.");
  module.def("smooth_x", &smooth_x, py::arg("y"), py::arg("x"), py::arg("half_width"),
             py::arg("min_half_width"), py::arg("passes"), py::arg("omit_gaps"),
             py::arg("min_count"), py::arg("threads"),
             "smooth_x(y, x, half_width, min_half_width, passes, omit_gaps, min_count, threads) "
             "-> as smooth\n\n"
             "As smooth, with windows measured in the float64 abscissa x, which every row of y "
             "shares; the widths are lengths in the units of x.");
  py::class_<Windows>(module, "Windows",
                      "The adaptive windows of a call's rows, as int64 arrays on request.")
      .def("left", &Windows::left, "L of every sample, shaped (rows, N).")
      .def("right", &Windows::right, "R of every sample, shaped (rows, N).");
  module.def("default_threads", &adasmooth::default_thread_count,
             "The CPUs of this process's affinity mask, at least 1 and at most 256: what "
             "threads=None uses.");
  module.attr("version") = ADASMOOTH_VERSION;
  // The cap of a call's thread count, from the core's one thread policy.
  module.attr("max_threads") = adasmooth::max_thread_count;
}
