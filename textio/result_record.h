// The records of the result files and their two field forms, formatted fast and exactly: the 8-wide fixed-point field and the 11-wide five-digit exponent field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "textio/channel_io.h"

namespace adasmooth {

// A record of the first result file: a sample's x and its centred average.
struct CentredRecord {
  double x;
  double centred;
};

// A record of the second result file: a sample's x, its adaptive average and
// its local dispersion.
struct AdaptiveRecord {
  double x;
  double adaptive;
  double dispersion;
};

// The widths of the two fields and the lengths of the two records, CR LF
// included: every record of a result file has its file's one length.
inline constexpr std::size_t result_fixed_width = 8;
inline constexpr std::size_t result_exponent_width = 11;
inline constexpr std::size_t centred_record_length =
    result_fixed_width + 1 + result_exponent_width + 2;
inline constexpr std::size_t adaptive_record_length =
    result_fixed_width + 2 * (1 + result_exponent_width) + 2;

// Formats one record into out[0, centred_record_length) or
// out[0, adaptive_record_length): the bytes that write_result_record hands to
// its channel. Pure, so that blocks of records can be formatted side by side.
void format_result_record(const CentredRecord& record, char* out);
void format_result_record(const AdaptiveRecord& record, char* out);
// Both records of one sample, into the two places: the same bytes as the two
// calls above, with the x field, which both begin with, formatted once.
void format_result_records(const AdaptiveRecord& record, double centred, char* centred_out,
                           char* adaptive_out);

// Writes one record to `channel`: x in the 8-wide fixed-point field, then for
// each further value a blank and its 11-wide exponent field, then CR LF; as in
// "      12. 0.35235E+01 0.32291E-01". Every double has its text (asterisks,
// NaN, Infinity), so it never fails itself; a failure is the channel's.
void write_result_record(RecordSink& channel, const CentredRecord& record);
void write_result_record(RecordSink& channel, const AdaptiveRecord& record);

// Five significant digits of a value: it rounds to 0.d1d2d3d4d5 x 10^exponent,
// `digits` being d1...d5 as an integer in [10^4, 10^5).
struct FiveDigits {
  std::uint32_t digits;
  int exponent;
};

// Rounds |value| to five significant digits, to nearest with ties to even on the
// exact binary value, by one 64 x 64-bit product with a power of ten.
// Returns false, leaving `out` unspecified, when the value is zero or not finite
// or when it lies so close to a tie that the product cannot decide it; the
// caller then takes the exact method (to_decimal_digits in exact_fields.h).
// When it returns true, `out` is exactly what to_decimal_digits(value, 5) gives.
bool round_to_five_digits(double value, FiveDigits& out);

// Writes the same 11 characters as format_exponent_field(value, 11, 5, out), for
// every double.
void format_result_exponent_field(double value, char* out);

// Writes the same 8 characters as format_fixed_field(value, 8, out), for every
// double.
void format_result_fixed_field(double value, char* out);

// A power of ten in binary: 10^power ~ significand x 2^binary_exponent, the
// significand in [2^63, 2^64) and rounded to nearest (ties to even), so that its
// relative error is at most 2^-64.
struct PowerOfTen {
  std::uint64_t significand;
  int binary_exponent;
};

// The range of the table that round_to_five_digits scales by.
inline constexpr int min_power_of_ten = -330;
inline constexpr int max_power_of_ten = 330;

// `power` must lie in [min_power_of_ten, max_power_of_ten].
PowerOfTen power_of_ten(int power);

}  // namespace adasmooth
