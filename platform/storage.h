// Large zeroed storage straight from the system, in large pages where it offers them.
#pragma once

#include <cstddef>

namespace adasmooth::platform {

// Zeroed storage of `bytes` straight from the system, whose pages cost nothing
// until they are touched; where the system offers large pages it is asked for
// them, so that touching the storage takes a fault per 2 MiB rather than per
// 4 KiB. Gives nullptr when the system refuses. Released by release_storage
// with the same size.
void* obtain_zeroed_storage(std::size_t bytes);
void release_storage(void* storage, std::size_t bytes);

}  // namespace adasmooth::platform
