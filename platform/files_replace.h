// Replacing a file whole: a new file beside the old one, synced, renamed over it; and the syncs of files and folders.
#pragma once

#include <optional>
#include <string>

namespace adasmooth::platform {

// The new content of an existing regular file, written to a file of its own in
// the old file's folder until it is renamed over the old one. Until then the
// old file is untouched; a new file that never got a name (the system's
// anonymous files) leaves nothing behind whatever ends the process.
struct Replacement {
  int handle = -1;        // the new file, open for reading and writing
  int folder = -1;        // the folder of both files
  std::string leaf;       // the old file's name in that folder
  std::string temporary;  // the new file's name there; empty while it has none
};

// Why a file is written in place instead of replaced: renaming a new file over
// it would not keep what its users rely on, or cannot be done.
enum class InPlaceReason {
  none,
  other_links,     // the file has other hard links, which would keep the old content
  unknown_folder,  // its folder cannot be told from its name (the name moved meanwhile)
  no_new_file,     // no new file may be made in its folder
  owner_not_kept,  // the new file could not take the old one's owner and group
};

// How a replacement starts: the new file, or why the old one is written in
// place (`error`: the system's refusal behind it, 0 when none).
struct ReplacementStart {
  std::optional<Replacement> replacement;
  InPlaceReason in_place = InPlaceReason::none;
  int error = 0;
};

// Starts replacing the regular file open on `old_handle`, whose name is
// `path`: the name is followed through its links to the file itself, which
// must be the one open on `old_handle`, so that a link is kept and its target
// replaced. The new file takes the old one's mode, and its owner and group
// where the process may give them.
ReplacementStart start_replacement(int old_handle, const std::string& path);

// Why the existing regular file `path` would be written in place, as far as
// can be told without making anything: other hard links, a folder that
// this process may not add to, an owner other than this process's user
// (unless it is the system's own user, which may give any). `none` when a
// replacement looks possible.
InPlaceReason foreseen_in_place(const std::string& path);

// Renames the new file over the old one (naming it first when it has no name
// yet). Returns 0 or the system's error; on an error the new file is removed
// and the old one stays as it was. The handles stay open.
int finish_replacement(Replacement& replacement);

// Removes the new file's name, if it has one; the old file stays as it was.
// The handles stay open.
void abandon_replacement(Replacement& replacement);

// Closes the handles of a finished replacement.
void release_replacement(Replacement& replacement);

// Puts the content of the file open on `handle` on the disk. Returns 0 or the
// system's error. Only a disk file is synced; anything else gives 0.
int sync_file(int handle);

// Puts the folder's entries (a rename in it) on the disk. Returns 0 or the
// system's error.
int sync_folder(int folder);

// Whether the name `path` (following links) leads to the file open on `handle`.
bool name_leads_to(const std::string& path, int handle);

}  // namespace adasmooth::platform
