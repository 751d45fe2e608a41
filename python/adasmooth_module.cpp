// The compiled half of the Python module adasmooth: the smoothing core's one call on each row of a float64 array, the rows spread over threads.
#include <omp.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <utility>
#include <vector>

#include "driver/workers.h"
#include "smoothing/smoothing.h"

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
  return adasmooth::worker_count_for_records(samples, adasmooth::default_thread_count());
}

struct Outputs {
  py::array_t<double> centred, adaptive, dispersion;
  py::array_t<std::int64_t> left, right;
  py::array_t<double> noise_scale, residual_sigma;
};

// Smooths rows first, first + step, ... of `count` rows of `length` samples.
// The half widths pass through `left` and `right`, two rows of this member's
// own, on their way to the int64 outputs.
struct RowJob {
  const double* y;
  std::size_t length;
  adasmooth::SmoothingParameters parameters;
  int threads_per_row;
  double* centred;
  double* adaptive;
  double* dispersion;
  std::int64_t* left_widths;
  std::int64_t* right_widths;
  double* noise_scale;
  double* residual_sigma;

  void run(std::size_t row, std::vector<std::int32_t>& left, std::vector<std::int32_t>& right) const {
    const std::size_t offset = row * length;
    const adasmooth::SmoothingOutputs outputs{{centred + offset, length},
                                              {adaptive + offset, length},
                                              {dispersion + offset, length},
                                              left,
                                              right};
    const adasmooth::SmoothingSummary summary =
        adasmooth::smooth({y + offset, length}, parameters, outputs, threads_per_row);
    std::copy(left.begin(), left.end(), left_widths + offset);
    std::copy(right.begin(), right.end(), right_widths + offset);
    noise_scale[row] = summary.noise_scale;
    residual_sigma[row] = summary.residual_sigma;
  }
};

py::tuple smooth(const Rows& y, std::int32_t half_width, std::int32_t min_half_width,
                 std::int32_t passes, bool omit_gaps, std::int32_t min_count, int threads) {
  if (y.ndim() != 2) throw py::value_error("y must be two-dimensional here.");
  const auto rows = static_cast<std::size_t>(y.shape(0));
  const auto length = static_cast<std::size_t>(y.shape(1));
  const int workers = threads > 0 ? threads : fitted_thread_count(rows, length);
  const auto shape = std::vector<py::ssize_t>{y.shape(0), y.shape(1)};
  Outputs out{py::array_t<double>(shape), py::array_t<double>(shape), py::array_t<double>(shape),
              py::array_t<std::int64_t>(shape), py::array_t<std::int64_t>(shape),
              py::array_t<double>(y.shape(0)), py::array_t<double>(y.shape(0))};
  const adasmooth::SmoothingParameters parameters{
      half_width, min_half_width, passes,
      omit_gaps ? adasmooth::NanPolicy::omit : adasmooth::NanPolicy::propagate, min_count};
  // One member per row at most; a row gets the threads left over.
  const int team = static_cast<int>(std::clamp<std::size_t>(rows, 1, static_cast<std::size_t>(workers)));
  const RowJob job{y.data(), length, parameters, std::max(1, workers / team),
                   out.centred.mutable_data(), out.adaptive.mutable_data(),
                   out.dispersion.mutable_data(), out.left.mutable_data(),
                   out.right.mutable_data(), out.noise_scale.mutable_data(),
                   out.residual_sigma.mutable_data()};
  {
    // The core touches only these arrays, which nothing else in Python holds
    // but `y`. A failure is kept by row and the one of the first row raised,
    // so that the outcome is the same for every thread count; std::bad_alloc
    // becomes MemoryError once the lock is back.
    py::gil_scoped_release unlocked;
    std::vector<std::exception_ptr> failures(rows);
    if (team == 1) {
      std::vector<std::int32_t> left, right;
      for (std::size_t row = 0; row < rows; ++row) {
        try {
          left.resize(length);
          right.resize(length);
          job.run(row, left, right);
        } catch (...) {
          failures[row] = std::current_exception();
        }
      }
    } else {
#pragma omp parallel num_threads(team)
      {
        const auto member = static_cast<std::size_t>(omp_get_thread_num());
        const auto members = static_cast<std::size_t>(omp_get_num_threads());
        std::vector<std::int32_t> left, right;
        for (std::size_t row = member; row < rows; row += members) {
          try {
            left.resize(length);
            right.resize(length);
            job.run(row, left, right);
          } catch (...) {
            failures[row] = std::current_exception();
          }
        }
      }
    }
    for (const std::exception_ptr& failure : failures)
      if (failure) std::rethrow_exception(failure);
  }
  return py::make_tuple(std::move(out.centred), std::move(out.adaptive),
                        std::move(out.dispersion), std::move(out.left), std::move(out.right),
                        std::move(out.noise_scale), std::move(out.residual_sigma));
}

}  // namespace

PYBIND11_MODULE(_core, module) {
  module.doc() = "The smoothing core of adasmooth; use adasmooth.smooth, which wraps it.";
  module.def("smooth", &smooth, py::arg("y"), py::arg("half_width"), py::arg("min_half_width"),
             py::arg("passes"), py::arg("omit_gaps"), py::arg("min_count"), py::arg("threads"),
             "smooth(y, half_width, min_half_width, passes, omit_gaps, min_count, threads) -> "
             "(centred, adaptive, dispersion, left_width, right_width, noise_scale, "
             "residual_sigma)\n\n"
             "Each row of the C-contiguous float64 array y is one series; the arguments are "
             "those that adasmooth.smooth checked; threads 0 fits the count to the work.");
  module.def("default_threads", &adasmooth::default_thread_count,
             "The CPUs of this process's affinity mask, at least 1: what threads=None uses.");
  module.attr("version") = ADASMOOTH_VERSION;
}
