// Fuzzes the fast number paths against the exact ones they stand in for.
//
// The bytes are read twice. As text, a plain number must read exactly as far
// as std::from_chars and give the same double to the bit. As the bits of a double (the first eight bytes), the fast result fields
// must be the same text as the exact field formatters. Any difference aborts.
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "textio/exact_fields.h"
#include "textio/number_text.h"
#include "textio/result_record.h"

namespace {

void check_plain_number(const char* first, const char* last) {
  double fast = 0.0;
  const char* end = adasmooth::read_plain_real(first, last, fast);
  if (end == nullptr) return;
  double exact = 0.0;
  const auto result = std::from_chars(first, last, exact);
  if (result.ec != std::errc{} || result.ptr != end ||
      std::bit_cast<std::uint64_t>(fast) != std::bit_cast<std::uint64_t>(exact))
    std::abort();
}

void check_result_fields(double value) {
  char fast[11];
  char exact[11];
  adasmooth::format_result_exponent_field(value, fast);
  adasmooth::format_exponent_field(value, 11, 5, exact);
  if (std::memcmp(fast, exact, sizeof fast) != 0) std::abort();
  adasmooth::format_result_fixed_field(value, fast);
  adasmooth::format_fixed_field(value, 8, exact);
  if (std::memcmp(fast, exact, 8) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  check_plain_number(text, text + size);
  if (size >= 8) {
    std::uint64_t bits;
    std::memcpy(&bits, data, 8);
    check_result_fields(std::bit_cast<double>(bits));
  }
  return 0;
}
