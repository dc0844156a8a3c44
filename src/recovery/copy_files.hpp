// The files of recovery copies. While a program runs with changes that are not in a file, it keeps
// a copy of its document in the recovery folder (files/app_paths), so that a logout, a kill or a
// crash loses nothing; the next start offers the copies that no running program holds.
//
// One program's copy is named by its id:
// - "<id>.lock", which the program holds locked for as long as it runs (a file of its own, as the
//   copy is replaced by renaming). A copy whose lock can be taken belongs to no running program.
// - "<id>.qmcopy", the copy: the document's texts, its path and what the program knew of that
//   file, in one file that is replaced whole, so that it is read whole or not at all.
// - "<id>.offer", made when a later program first offers the copy, and held locked by it while it
//   does: a copy is deleted to make room only once it has been offered, and one that another
//   program is offering is neither offered again nor counted as a running program's.
// An earlier version kept a copy as "<id>.qmdf" (the document) and "<id>.path"; such copies are
// still found, read and deleted.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.hpp"
#include "files/files.hpp"
#include "recovery/copy_buffers.hpp"

namespace qm {

// The recovery folder holds at most this many copies, this program's own included, as long as
// there are copies that were offered once and that no program holds; those go first, oldest first.
inline constexpr std::size_t MAX_RECOVERY_COPIES = 20;

using ErrorLine = std::function<void(std::string_view)>;

struct RecoveryFiles {
  std::filesystem::path lock;
  std::filesystem::path copy;
  std::filesystem::path offer;
  std::filesystem::path old_document;
  std::filesystem::path old_origin;
};

RecoveryFiles recovery_files(const std::filesystem::path& folder, std::string_view id);

// An id no other program picks: the time in milliseconds and 32 random bits, in hexadecimal.
std::string new_recovery_id();

// The copy's bytes: a first line naming the format, the path, the file's identity, then the
// document as its file holds it. Throws only std::bad_alloc.
std::string recovery_copy_bytes(const RecoveryState& state);

// Writes the copy through replace_file, which flushes it to the disk before it takes the copy's
// name. Errors are replace_file's. Throws only std::bad_alloc.
std::expected<void, std::string> write_recovery_copy(const RecoveryFiles& files,
                                                     const RecoveryState& state);

// What a copy holds.
struct RecoveredCopy {
  SaveData document;
  std::optional<std::filesystem::path> path;
  std::optional<FileIdentity> file;
};

// The copy as it was written (or an earlier version's copy, which knows nothing of its file).
// Errors are the file's or the document reader's.
std::expected<RecoveredCopy, std::string> read_recovery_copy(const RecoveryFiles& files);

// Deletes the copy, and any temporary file a write cut short left of it; the lock and offer files
// stay for their holders.
void remove_recovery_copy(const RecoveryFiles& files);

// Deletes the copy, then its offer and lock files: for the holder of its lock, just before it
// lets go. The system's text of the first deletion that failed.
std::expected<void, std::string> delete_recovery_files(const RecoveryFiles& files);

// A copy that no running program holds, locked by the one that found it for as long as it keeps
// this record.
struct FoundCopy {
  RecoveryFiles files;
  std::chrono::system_clock::time_point written;
  std::optional<std::filesystem::path> document_path;
  // The document's file is no longer what the copy knew of it (or the copy knew nothing), judged
  // by its size and time: opened, the copy gets no path.
  bool file_changed = false;
  FileLock lock;
  FileLock offer_lock;
};

// The copies in `folder` that no running program holds, newest first, each now locked by the
// caller and marked as offered. Lock files and temporary files that no running program holds and
// no copy goes with are deleted. So that the folder keeps at most MAX_RECOVERY_COPIES with the
// caller's own, the oldest copies found that were offered before are deleted beyond that,
// counting the copies running programs keep (not those they are only offering). A missing or
// unreadable folder has none. Copies that cannot be deleted (a read-only folder) are still offered,
// and a line on `error_line` says so.
std::vector<FoundCopy> find_recovery_copies(const std::filesystem::path& folder,
                                            const ErrorLine& error_line);

// Deletes the copy and its files and lets go of its locks; the system's text when the copy could
// not be deleted (the locks go all the same).
std::expected<void, std::string> discard_recovery_copy(FoundCopy& copy);

}  // namespace qm
