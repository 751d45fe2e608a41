// The C++ side of the Python module's tests: runs the smoothing core, or the result-record writer, on raw doubles in files.
//
//   core_reference smooth SERIES M MMIN P THREADS OUT
//     SERIES holds N doubles (native byte order); OUT receives the centred
//     average, the adaptive average and the dispersion (N doubles each), then
//     the noise scale and the residual sigma. THREADS 0 is the default count.
//   core_reference records COLUMNS N CENTRED_FILE ADAPTIVE_FILE
//     COLUMNS holds x, the centred average, the adaptive average and the
//     dispersion (N doubles each); the two files receive the program's result
//     records of them.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "smoothing/smoothing.h"
#include "textio/result_record.h"

namespace {

std::vector<double> read_doubles(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<double> values(bytes.size() / sizeof(double));
  if (!values.empty()) bytes.copy(reinterpret_cast<char*>(values.data()), values.size() * sizeof(double));
  return values;
}

bool write_bytes(const char* path, const char* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(data, static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

int smooth(char** argv) {
  const std::vector<double> y = read_doubles(argv[2]);
  const auto n = y.size();
  std::vector<double> out(3 * n + 2);
  const std::span<double> centred(out.data(), n), adaptive(out.data() + n, n),
      dispersion(out.data() + 2 * n, n);
  const int m = std::atoi(argv[3]), m_min = std::atoi(argv[4]), p = std::atoi(argv[5]);
  adasmooth::centred_smooth(y, m, p, centred);
  const adasmooth::AdaptiveResult result =
      adasmooth::adaptive_smooth(y, centred, m, m_min, p, adaptive, dispersion);
  adasmooth::local_dispersion(result, adaptive, dispersion, std::atoi(argv[6]));
  out[3 * n] = result.noise_scale();
  out[3 * n + 1] = result.residual_sigma();
  return write_bytes(argv[7], reinterpret_cast<const char*>(out.data()), out.size() * sizeof(double))
             ? 0 : 1;
}

int records(char** argv) {
  const std::vector<double> columns = read_doubles(argv[2]);
  const std::size_t n = std::strtoull(argv[3], nullptr, 10);
  if (columns.size() != 4 * n) return 1;
  std::string centred_file, adaptive_file;
  char record[adasmooth::adaptive_record_length];
  for (std::size_t i = 0; i < n; ++i) {
    const double x = columns[i];
    adasmooth::format_result_record(adasmooth::CentredRecord{x, columns[n + i]}, record);
    centred_file.append(record, adasmooth::centred_record_length);
    adasmooth::format_result_record(
        adasmooth::AdaptiveRecord{x, columns[2 * n + i], columns[3 * n + i]}, record);
    adaptive_file.append(record, adasmooth::adaptive_record_length);
  }
  return write_bytes(argv[4], centred_file.data(), centred_file.size()) &&
                 write_bytes(argv[5], adaptive_file.data(), adaptive_file.size())
             ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "smooth" && argc == 8) return smooth(argv);
  if (mode == "records" && argc == 6) return records(argv);
  std::fputs("usage: core_reference smooth SERIES M MMIN P THREADS OUT\n"
             "       core_reference records COLUMNS N CENTRED_FILE ADAPTIVE_FILE\n", stderr);
  return 2;
}
