// Zeroed storage from anonymous mappings, aligned to and advised for large pages.
#include "platform/storage.h"

#include <sys/mman.h>

#include <cstdint>

namespace adasmooth::platform {

void* obtain_zeroed_storage(std::size_t bytes) {
  // Large pages need an aligned start: map a little more and trim it.
  constexpr std::size_t large_page = std::size_t{2} << 20;
  const std::size_t mapped = bytes + large_page;
  void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  auto* const first = static_cast<char*>(raw);
  const std::size_t head =
      (large_page - reinterpret_cast<std::uintptr_t>(first) % large_page) % large_page;
  char* const storage = first + head;
  if (head != 0) ::munmap(first, head);
  const std::size_t tail = mapped - head - bytes;
  if (tail != 0) ::munmap(storage + bytes, tail);
#ifdef MADV_HUGEPAGE
  (void)::madvise(storage, bytes, MADV_HUGEPAGE);  // a hint: small pages work too
#endif
  return storage;
}

void release_storage(void* storage, std::size_t bytes) {
  if (storage != nullptr) ::munmap(storage, bytes);
}

}  // namespace adasmooth::platform
