// Result files on POSIX: the free space that a file may take, reserving it, and locks against other programs.
#pragma once

#include <cstdint>
#include <optional>

namespace adasmooth::platform {

// What the file system of an open file can still take: `file_system` tells
// two file systems apart, `available` is the free space that this process may fill
// (the reserve kept for the system's own user counts for a process of that
// user), and `allocated` the space that the file's present content holds, which
// truncating it to nothing gives back, and `block_size` the unit in which a file
// takes space (a file of one byte takes a whole block). Nothing when the system
// cannot tell, or keeps no account of free space there.
struct FreeSpace {
  std::uint64_t file_system = 0;
  std::uint64_t available = 0;
  std::uint64_t allocated = 0;
  std::uint64_t block_size = 1;
};
std::optional<FreeSpace> free_space(int handle);

// The largest file that this process may write (the file-size limit), nothing
// when there is none.
std::optional<std::uint64_t> file_size_limit();

// The system's error of a write that the file system has no space for, and of
// one beyond the file-size limit: what such a write would report.
int no_space_error();
int file_too_large_error();

// Reserves space for the first `size` bytes of the file without changing its
// size, where the file system offers that: later writes up to `size` then
// cannot run out of space. Returns 0, or the system's error when the file
// system refuses for lack of space (or of quota, or beyond the file-size
// limit): the writes would then fail. A file system that cannot reserve at
// all gives 0.
int reserve_space(int handle, std::uint64_t size);

// Locks the whole file against other programs without waiting: `exclusive`
// for a file that this program writes, shared for one that it reads. Both
// kinds of lock that programs take on the system are asked for (whole-file
// locks and record locks), so that a program holding either is seen. Returns
// 0, or the system's error when another program holds a lock that conflicts.
// A file system that keeps no locks gives 0: nothing can be told there. The
// lock goes with the handle.
int lock_file(int handle, bool exclusive);

}  // namespace adasmooth::platform
