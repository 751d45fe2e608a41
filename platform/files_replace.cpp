// Replacing a file whole on POSIX: an anonymous or exclusively made file in the old one's folder, then renameat.
#include "platform/files_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <random>

#include "platform/files.h"
#include "platform/system_calls.h"

namespace adasmooth::platform {

namespace {

// Tries of a new name before giving up: names are random, so a clash with an
// existing entry is all but impossible and another one is tried at once.
constexpr int name_tries = 16;

bool status_of_handle(int handle, struct stat& status) {
  return uninterrupted([&] { return system_calls.fstat(handle, &status); }) == 0;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A name for the new file that no program of ours would pick by chance, short
// enough for any folder whatever the old name's length.
std::string fresh_name() {
  static std::random_device source;
  static constexpr char digits[] = "0123456789abcdef";
  std::uint64_t bits = (std::uint64_t{source()} << 32) ^ source();
  std::string name = ".adasmooth-";
  for (int i = 0; i < 16; ++i, bits >>= 4) name += digits[bits & 0xF];
  name += ".new";
  return name;
}

std::string proc_path_of(int handle) { return "/proc/self/fd/" + std::to_string(handle); }

// A new file in `folder`: an anonymous one where the system offers it and it
// can be named later through /proc, else one made under a fresh name.
int make_new_file(int folder, std::string& name, int& error) {
  const int anonymous = uninterrupted(
      [&] { return system_calls.openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); });
  if (anonymous >= 0) {
    struct stat status;
    if (uninterrupted([&] { return system_calls.stat(proc_path_of(anonymous).c_str(), &status); }) ==
        0) {
      name.clear();
      return anonymous;
    }
    (void)system_calls.close(anonymous);
  } else if (errno == EACCES || errno == EPERM || errno == EROFS || errno == EDQUOT ||
             errno == ENOSPC) {
    error = errno;
    return -1;
  }
  for (int attempt = 0; attempt < name_tries; ++attempt) {
    name = fresh_name();
    const int handle = uninterrupted([&] {
      return system_calls.openat(folder, name.c_str(),
                                 O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
    });
    if (handle >= 0) return handle;
    if (errno != EEXIST) break;
  }
  error = errno;
  name.clear();
  return -1;
}

// Gives the new file the old one's owner and group (where they differ from
// what the new file got), then its mode: a change of owner clears the set-id
// bits, so the mode comes last.
bool take_owner_and_mode(int handle, const struct stat& old_status, int& error) {
  struct stat status;
  if (!status_of_handle(handle, status)) {
    error = errno;
    return false;
  }
  if (status.st_uid != old_status.st_uid || status.st_gid != old_status.st_gid) {
    if (uninterrupted([&] {
          return system_calls.fchown(handle, old_status.st_uid, old_status.st_gid);
        }) != 0) {
      error = errno;
      return false;
    }
  }
  if (uninterrupted([&] { return system_calls.fchmod(handle, old_status.st_mode & 07777); }) != 0) {
    error = errno;
    return false;
  }
  return true;
}

void close_quietly(int& handle) {
  if (handle >= 0) (void)system_calls.close(handle);
  handle = -1;
}

}  // namespace

ReplacementStart start_replacement(int old_handle, const std::string& path) {
  struct stat old_status;
  if (!status_of_handle(old_handle, old_status) || !S_ISREG(old_status.st_mode))
    return {std::nullopt, InPlaceReason::unknown_folder, 0};
  // Renamed over, the other names would go on holding the old content.
  if (old_status.st_nlink > 1) return {std::nullopt, InPlaceReason::other_links, 0};
  const std::optional<std::string> real = real_path(path);
  if (!real || real->empty() || real->front() != '/')
    return {std::nullopt, InPlaceReason::unknown_folder, 0};
  const std::size_t slash = real->rfind('/');
  Replacement replacement;
  replacement.leaf = real->substr(slash + 1);
  const std::string folder_path = slash == 0 ? "/" : real->substr(0, slash);
  replacement.folder = uninterrupted([&] {
    return system_calls.open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  });
  if (replacement.folder < 0) return {std::nullopt, InPlaceReason::unknown_folder, 0};
  // The entry in that folder must still be the file that the run opened.
  struct stat entry;
  if (uninterrupted([&] {
        return system_calls.fstatat(replacement.folder, replacement.leaf.c_str(), &entry,
                                    AT_SYMLINK_NOFOLLOW);
      }) != 0 ||
      !same_file(entry, old_status)) {
    close_quietly(replacement.folder);
    return {std::nullopt, InPlaceReason::unknown_folder, 0};
  }
  int error = 0;
  replacement.handle = make_new_file(replacement.folder, replacement.temporary, error);
  if (replacement.handle < 0) {
    close_quietly(replacement.folder);
    return {std::nullopt, InPlaceReason::no_new_file, error};
  }
  if (!take_owner_and_mode(replacement.handle, old_status, error)) {
    abandon_replacement(replacement);
    release_replacement(replacement);
    return {std::nullopt, InPlaceReason::owner_not_kept, error};
  }
  return {std::move(replacement), InPlaceReason::none, 0};
}

InPlaceReason foreseen_in_place(const std::string& path) {
  const std::optional<std::string> real = real_path(path);
  struct stat status;
  if (!real || uninterrupted([&] { return system_calls.stat(real->c_str(), &status); }) != 0)
    return InPlaceReason::unknown_folder;
  if (status.st_nlink > 1) return InPlaceReason::other_links;
  const std::size_t slash = real->rfind('/');
  const std::string folder = slash == 0 ? "/" : real->substr(0, slash);
  if (system_calls.faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return InPlaceReason::no_new_file;
  if (::geteuid() != 0 && status.st_uid != ::geteuid())
    return InPlaceReason::owner_not_kept;
  return InPlaceReason::none;
}

int finish_replacement(Replacement& replacement) {
  if (replacement.temporary.empty()) {
    const std::string source = proc_path_of(replacement.handle);
    int error = EEXIST;
    for (int attempt = 0; attempt < name_tries && error == EEXIST; ++attempt) {
      const std::string name = fresh_name();
      if (uninterrupted([&] {
            return system_calls.linkat(AT_FDCWD, source.c_str(), replacement.folder, name.c_str(),
                                       AT_SYMLINK_FOLLOW);
          }) == 0) {
        replacement.temporary = name;
        error = 0;
      } else {
        error = errno;
      }
    }
    if (error != 0) return error;
  }
  if (uninterrupted([&] {
        return system_calls.renameat(replacement.folder, replacement.temporary.c_str(),
                                     replacement.folder, replacement.leaf.c_str());
      }) != 0) {
    const int error = errno;
    (void)uninterrupted(
        [&] { return system_calls.unlinkat(replacement.folder, replacement.temporary.c_str(), 0); });
    replacement.temporary.clear();
    return error;
  }
  replacement.temporary.clear();
  return 0;
}

void abandon_replacement(Replacement& replacement) {
  if (!replacement.temporary.empty() && replacement.folder >= 0)
    (void)uninterrupted(
        [&] { return system_calls.unlinkat(replacement.folder, replacement.temporary.c_str(), 0); });
  replacement.temporary.clear();
}

void release_replacement(Replacement& replacement) {
  close_quietly(replacement.handle);
  close_quietly(replacement.folder);
}

int sync_file(int handle) {
  struct stat status;
  if (!status_of_handle(handle, status) || !S_ISREG(status.st_mode)) return 0;
  return uninterrupted([&] { return system_calls.fdatasync(handle); }) == 0 ? 0 : errno;
}

int sync_folder(int folder) {
  if (uninterrupted([&] { return system_calls.fsync(folder); }) == 0) return 0;
  // A file system that cannot sync a folder (EINVAL) keeps its entries its own way.
  return errno == EINVAL ? 0 : errno;
}

bool name_leads_to(const std::string& path, int handle) {
  struct stat named;
  struct stat held;
  return uninterrupted([&] { return system_calls.stat(path.c_str(), &named); }) == 0 &&
         status_of_handle(handle, held) && same_file(named, held);
}

}  // namespace adasmooth::platform
