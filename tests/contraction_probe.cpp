// Built with the project's options, its one function compiled for a processor
// with the fused multiply-add instructions: a * b + c must still round the
// product before the sum, as every result of the program relies on. Exits 0 when it does, 1 when the compiler
// fused them, 77 (skipped) on a processor without those instructions.
#include <cfloat>
#include <cstdio>

namespace {

// Kept out of line so that the compiler sees only unknown operands, and
// compiled with the fused instructions at hand, so that only the project's
// options keep the compiler from fusing the product and the sum.
[[gnu::noinline, gnu::target("fma")]] double product_plus(double a, double b, double c) { return a * b + c; }

}  // namespace

int main() {
  if (!__builtin_cpu_supports("fma")) {
    std::puts("no fused multiply-add on this processor: nothing to show");
    return 77;
  }
  volatile double a = 1.0 + DBL_EPSILON;
  volatile double b = 1.0 - DBL_EPSILON;
  volatile double c = -1.0;
  // (1 + e)(1 - e) = 1 - e*e rounds to 1, so the sum is 0; fused, it is -e*e.
  double result = product_plus(a, b, c);
  if (result == 0.0) return 0;
  std::printf("a * b + c = %a: the product and the sum were rounded once, together\n", result);
  return 1;
}
