// Internal to the smoothing core: working arrays that cost no small-page faults, from the platform's zeroed storage.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

#include "smoothing/smoothing.h"

namespace adasmooth {

// `bytes` of working storage: a large array straight from the system, zeroed,
// in large pages where the system offers them, so that a sweep over a series
// of millions of samples takes a fault per 2 MiB instead of one per 4 KiB; a
// small one from the heap. Throws std::bad_alloc when the storage cannot be
// had. Released by detail::ReleaseWorkingStorage{bytes}. A large array's page
// faults are taken at once on `fault_in_threads` threads (none when 0), for
// an array whose first sweep runs on one thread.
void* obtain_working_storage(std::size_t bytes, int fault_in_threads = 0);

template <typename T>
using WorkingArray = std::unique_ptr<T[], detail::ReleaseWorkingStorage>;

// An array of `count` values of T, not initialised (large ones are zeros).
template <typename T>
WorkingArray<T> working_array(std::size_t count, int fault_in_threads = 0) {
  if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
  const std::size_t bytes = count * sizeof(T);
  return WorkingArray<T>(static_cast<T*>(obtain_working_storage(bytes, fault_in_threads)),
                         detail::ReleaseWorkingStorage{bytes});
}

}  // namespace adasmooth
