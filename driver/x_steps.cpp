// The steps of x in the unit x is written in: days or months for calendar x, the last decimal place for decimal numbers.
#include "driver/x_steps.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

namespace adasmooth {

namespace {

// Whole numbers of a last decimal place stay exact in a double below 2^51:
// the product x * 10^d rounds to within a quarter of the whole number that x
// was written as, so llround gives that number back.
constexpr double exact_scaled_limit = 2251799813685248.0;  // 2^51

// The most decimals that x * 10^d takes: 10^15 is exact in a double.
constexpr int most_decimals = 15;

// Steps of x that differ by less than this, relative to the size of x, are
// equal where x has more digits than whole numbers of its last place hold.
constexpr double relative_tolerance = 1e-9;

// How many decimals the shortest text of `value` that reads back as it has.
int decimals_of(double value) {
  char text[40];
  const auto end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
  const std::string_view written(text, static_cast<std::size_t>(end - text));
  const std::size_t e = written.find('e');
  int digits = 0;
  for (char c : written.substr(0, e))
    if (c >= '0' && c <= '9') ++digits;
  int exponent = 0;
  std::string_view exponent_text = written.substr(e + 1);
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  return std::max(0, digits - 1 - exponent);
}

// The day number of x written as a date YYYYMMDD, or nothing when x is not one.
std::optional<std::int64_t> day_of(double x) {
  if (!(x >= 10'000'101.0 && x <= 99'991'231.0) || x != std::floor(x)) return std::nullopt;
  const auto written = static_cast<std::int64_t>(x);
  const std::chrono::year_month_day date{
      std::chrono::year(static_cast<int>(written / 10'000)),
      std::chrono::month(static_cast<unsigned>(written / 100 % 100)),
      std::chrono::day(static_cast<unsigned>(written % 100))};
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days(date).time_since_epoch().count();
}

// `n` units of the d-th decimal place as a decimal text without trailing zeros.
std::string decimal_text(std::int64_t n, int d) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  if (digits.size() <= static_cast<std::size_t>(d))
    digits.insert(0, static_cast<std::size_t>(d) + 1 - digits.size(), '0');
  std::string text = digits.substr(0, digits.size() - static_cast<std::size_t>(d));
  std::string fraction = digits.substr(digits.size() - static_cast<std::size_t>(d));
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) text += "." + fraction;
  return n < 0 ? "-" + text : text;
}

std::string shortest_text(double value) {
  char text[32];
  return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

// The most common of the positive steps, the smallest of them on a tie.
template <class Step>
Step most_common(const std::vector<Step>& steps) {
  std::vector<Step> positive;
  for (Step step : steps)
    if (step > 0) positive.push_back(step);
  std::sort(positive.begin(), positive.end());
  Step best = 0;
  std::size_t best_count = 0;
  for (std::size_t i = 0; i < positive.size();) {
    std::size_t j = i;
    while (j < positive.size() && positive[j] == positive[i]) ++j;
    if (j - i > best_count) {
      best = positive[i];
      best_count = j - i;
    }
    i = j;
  }
  return best;
}

// Steps[k] is the step of x[k + 1]; those more than `tolerance(k)` from the
// most common one are uneven.
template <class Step, class Tolerance>
void compare_steps(const std::vector<Step>& steps, Step common, Tolerance tolerance,
                   XSteps& review) {
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const Step step = steps[k];
    if (!(step > 0)) continue;
    if (step != common) review.all_equal = false;
    const Step off = step > common ? step - common : common - step;
    if (off > tolerance(k)) review.uneven.push_back(k + 1);
  }
}

// The month number of x written as a month YYYYMM, or nothing when x is not one.
std::optional<std::int64_t> month_of(double x) {
  if (!(x >= 100'001.0 && x <= 999'912.0) || x != std::floor(x)) return std::nullopt;
  const auto written = static_cast<std::int64_t>(x);
  const std::int64_t month = written % 100;
  if (month < 1 || month > 12) return std::nullopt;
  return written / 100 * 12 + month - 1;
}

// Steps between the calendar numbers that `number_of` gives each x (days or
// months), or nothing when some x has none.
template <class NumberOf>
std::optional<std::vector<std::int64_t>> calendar_steps(std::span<const double> x,
                                                        NumberOf number_of) {
  std::vector<std::int64_t> steps;
  std::optional<std::int64_t> previous = number_of(x[0]);
  if (!previous) return std::nullopt;
  for (std::size_t i = 1; i < x.size(); ++i) {
    const std::optional<std::int64_t> number = number_of(x[i]);
    if (!number) return std::nullopt;
    steps.push_back(*number - *previous);
    previous = number;
  }
  return steps;
}

// Compares calendar steps exactly; `unit` names one step ("day").
void review_calendar(const std::vector<std::int64_t>& steps, std::string_view unit,
                     std::string_view calendar, XSteps& review) {
  const std::int64_t common = most_common(steps);
  if (common == 0) return;
  compare_steps(
      steps, common, [](std::size_t) { return std::int64_t{0}; }, review);
  review.common = std::to_string(common) + " " + std::string(unit) + (common == 1 ? "" : "s");
  review.calendar = calendar;
}

// Steps as whole numbers of the d-th decimal place, or nothing when x holds
// more digits than such whole numbers keep exactly.
std::optional<std::vector<std::int64_t>> place_steps(std::span<const double> x, int d) {
  if (d > most_decimals) return std::nullopt;
  double scale = 1.0;
  for (int k = 0; k < d; ++k) scale *= 10.0;
  std::vector<std::int64_t> steps;
  std::int64_t previous = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double scaled = x[i] * scale;
    if (!(std::fabs(scaled) < exact_scaled_limit)) return std::nullopt;
    const std::int64_t units = std::llround(scaled);
    if (i > 0) steps.push_back(units - previous);
    previous = units;
  }
  return steps;
}

}  // namespace

XSteps review_x_steps(std::span<const double> x) {
  XSteps review;
  if (x.size() < 2) return review;
  if (const auto days = calendar_steps(x, day_of)) {
    review_calendar(*days, "day", "dates YYYYMMDD", review);
    return review;
  }
  if (const auto months = calendar_steps(x, month_of)) {
    review_calendar(*months, "month", "months YYYYMM", review);
    return review;
  }
  int d = 0;
  for (double value : x)
    if (std::isfinite(value)) d = std::max(d, decimals_of(value));
  if (const auto units = place_steps(x, d)) {
    const std::int64_t common = most_common(*units);
    if (common == 0) return review;
    // One unit of the last place is rounding only where it is a small part
    // of the step: with a step of 1 unit, a step of 2 is a missing sample.
    const std::int64_t tolerance = d > 0 && common >= 2 ? 1 : 0;
    compare_steps(
        *units, common, [tolerance](std::size_t) { return tolerance; }, review);
    review.common = decimal_text(common, d);
    if (tolerance > 0 && !review.all_equal) review.tolerance = decimal_text(1, d);
    return review;
  }
  std::vector<double> steps;
  for (std::size_t i = 1; i < x.size(); ++i) steps.push_back(x[i] - x[i - 1]);
  const double common = most_common(steps);
  if (common == 0) return review;
  compare_steps(
      steps, common,
      [x](std::size_t k) {
        return relative_tolerance * std::max(std::fabs(x[k]), std::fabs(x[k + 1]));
      },
      review);
  review.common = shortest_text(common);
  return review;
}

}  // namespace adasmooth
