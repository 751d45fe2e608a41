// Zeroed storage from anonymous mappings, aligned to and advised for large pages.
#include "platform/storage.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "platform/thread_team.h"

namespace adasmooth::platform {

namespace {

std::size_t rounded_up(std::size_t bytes, std::size_t unit) {
  return (bytes + unit - 1) / unit * unit;
}

}  // namespace

void* obtain_zeroed_storage(std::size_t bytes) {
  // Large pages need an aligned start: map a little more and trim both ends.
  // The trims start and end on page boundaries; the storage keeps the
  // partial page at its end.
  constexpr std::size_t large_page = std::size_t{2} << 20;
  const long page_size = ::sysconf(_SC_PAGESIZE);
  const std::size_t page = page_size > 0 ? static_cast<std::size_t>(page_size) : 4096;
  const std::size_t kept = rounded_up(bytes, page);
  const std::size_t mapped = kept + large_page;
  void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  auto* const first = static_cast<char*>(raw);
  const std::size_t head =
      (large_page - reinterpret_cast<std::uintptr_t>(first) % large_page) % large_page;
  char* const storage = first + head;
  const std::size_t tail = mapped - head - kept;
  // A trim the system refuses would leave pages that release_storage never
  // frees: the whole mapping goes back, and the storage comes unaligned.
  if ((head != 0 && ::munmap(first, head) != 0) ||
      (tail != 0 && ::munmap(storage + kept, tail) != 0)) {
    (void)::munmap(first, mapped);
    raw = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return raw == MAP_FAILED ? nullptr : raw;
  }
#ifdef MADV_HUGEPAGE
  (void)::madvise(storage, bytes, MADV_HUGEPAGE);  // a hint: small pages work too
#endif
  return storage;
}

void fault_in_storage(void* storage, std::size_t bytes, int thread_count) {
  if (bytes == 0) return;
  constexpr std::size_t chunk = std::size_t{2} << 20;
  const long page_size = ::sysconf(_SC_PAGESIZE);
  const std::size_t page = page_size > 0 ? static_cast<std::size_t>(page_size) : 4096;
  auto* const first = static_cast<volatile char*>(storage);
  // Offsets from `storage` of the page boundaries: the first byte, then the
  // start of every further page that the storage reaches into.
  const std::size_t into_page = reinterpret_cast<std::uintptr_t>(storage) % page;
  const auto chunks = static_cast<std::int64_t>((into_page + bytes + chunk - 1) / chunk);
  const int threads =
      static_cast<int>(std::clamp<std::int64_t>(chunks, 1, std::max(thread_count, 1)));
  // Chunks go to whichever thread is free, in order.
  std::atomic<std::int64_t> next{0};
  run_team(threads, [&](int, int) {
    for (std::int64_t k = next.fetch_add(1, std::memory_order_relaxed); k < chunks;
         k = next.fetch_add(1, std::memory_order_relaxed)) {
      // Chunk k holds the pages from offset k x chunk - into_page on.
      const std::size_t start = static_cast<std::size_t>(k) * chunk;
      const std::size_t end = std::min(into_page + bytes, start + chunk);
      for (std::size_t at = std::max(start, into_page); at < end; at = (at / page + 1) * page)
        first[at - into_page] = 0;
    }
  });
}

void release_storage(void* storage, std::size_t bytes) {
  // Nothing is left to report a failure to: the storage is not used again.
  if (storage != nullptr) (void)::munmap(storage, bytes);
}

}  // namespace adasmooth::platform
