// Large zeroed storage straight from the system, in large pages where it offers them.
//
// Calls the system directly, not through the table of system_calls.h: this
// library goes with the installed smoothing core, which carries no table, and a
// refused mapping is a null that the callers test, reached in the tests through
// a child process's address-space limit.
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

// Takes the page faults of `bytes` of storage whose content does not matter
// yet, now and on `thread_count` threads at once, by writing a zero into every
// page: zeroed storage stays zeroed. A page's first touch is when the system
// finds and clears it; on a virtual machine whose host has taken back the
// memory that the guest left free, that costs the touching thread about 3 ms
// per MiB, against 0.1 ms for memory the host still holds. A sweep of one
// thread over a fresh array would pay it all alone; spread over the threads,
// the faults take a fraction of the time.
void fault_in_storage(void* storage, std::size_t bytes, int thread_count);

}  // namespace adasmooth::platform
