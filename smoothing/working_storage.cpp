// Working arrays: large ones from the platform's zeroed storage, small ones from the heap.
#include "smoothing/working_storage.h"

#include "platform/storage.h"

namespace adasmooth {
namespace {

// Below this an array takes a few small pages at most, and a mapping of its
// own (and the call to release it) would cost more than the faults it saves.
constexpr std::size_t smallest_mapped_storage = std::size_t{1} << 20;

}  // namespace

void* obtain_working_storage(std::size_t bytes, int fault_in_threads) {
  if (bytes == 0) return nullptr;
  if (bytes < smallest_mapped_storage) return ::operator new(bytes);
  void* const storage = platform::obtain_zeroed_storage(bytes);
  if (storage == nullptr) throw std::bad_alloc();
  if (fault_in_threads > 0) platform::fault_in_storage(storage, bytes, fault_in_threads);
  return storage;
}

void detail::ReleaseWorkingStorage::operator()(void* storage) const {
  if (storage == nullptr) return;
  if (bytes < smallest_mapped_storage) {
    ::operator delete(storage);
  } else {
    platform::release_storage(storage, bytes);
  }
}

}  // namespace adasmooth
