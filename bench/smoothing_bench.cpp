// placeholder until the benchmarks land
#include <benchmark/benchmark.h>
