// Recovery copies of unsaved work. While a program runs with changes that are not in a file, it
// keeps a copy of its document in the recovery folder (files/app_paths), so that a logout, a kill
// or a crash loses nothing; the next start offers the copies that no running program holds.
//
// One program's copy is three files named by its id: "<id>.lock", which the program holds locked
// for as long as it runs (a file of its own, as the copy itself is replaced by renaming), "<id>.qmdf"
// in the document file's format, and "<id>.path", the document's path as UTF-8 text, empty for a
// document that has none. A copy whose lock can be taken belongs to no running program.
//
// Here: the files, the schedule that says when a copy is due, and the copies found at start.
// Writing happens on a worker thread (platform/background_writer); the two meet in
// recovery/recovery_keeper.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_state.hpp"
#include "files/files.hpp"

namespace qm {

// The recovery folder holds at most this many copies, this program's own included; beyond that
// the oldest copies that no running program holds are deleted.
inline constexpr std::size_t MAX_RECOVERY_COPIES = 20;

// A copy is due this long after the document last changed, and at the latest this long after the
// first change that no copy holds yet, while changes keep coming.
inline constexpr std::int64_t RECOVERY_PAUSE_MS = 2000;
inline constexpr std::int64_t RECOVERY_LONGEST_MS = 30000;

struct RecoveryFiles {
  std::filesystem::path lock;      // <id>.lock
  std::filesystem::path document;  // <id>.qmdf
  std::filesystem::path origin;    // <id>.path
};

RecoveryFiles recovery_files(const std::filesystem::path& folder, std::string_view id);

// An id no other program picks: the time in milliseconds and 32 random bits, in hexadecimal.
std::string new_recovery_id();

// What a copy holds, handed from a frame to the writer: the document's texts, as the history keeps
// them, and its path.
struct RecoveryState {
  HistorySnapshot document;
  std::optional<std::filesystem::path> path;
};

// The buffers that hand-overs copy large texts into, kept for the next ones. A frame copies a
// changed 10 MiB text in about a millisecond into memory the program has used before, and in tens
// of milliseconds into fresh memory, whose every page the system must first map (on virtual
// machines especially). So a buffer that nothing holds any more (the writer is done with it, and
// no text or history entry shares it) is filled again, and a spare is made ready on the writer's
// thread before it is needed. Smaller texts get buffers of their own.
class CopyBuffers {
 public:
  static constexpr std::size_t POOLED_BYTES = std::size_t{64} << 10;

  // A buffer holding `text`.
  std::shared_ptr<const std::string> copy(std::string_view text);
  // When no buffer that nothing holds has room for `size` bytes: a new one, kept here, and the
  // work that makes it ready (its memory touched), for another thread to run. Nothing otherwise.
  std::move_only_function<void()> spare_for(std::size_t size);

 private:
  // The buffer with room for `size` that nothing but this holds, smallest first; null if none.
  std::shared_ptr<std::string> free_buffer(std::size_t size);
  // Keeps at most two buffers that nothing else holds, the largest.
  void trim();

  std::vector<std::shared_ptr<std::string>> kept_;
};

// The document as it stands: each text shares the buffer its revision has already (from the
// history or the last hand-over) or is copied into one of `buffers`, which the live text then
// points at, so that the next hand-over and the next history entry share it. Throws only
// std::bad_alloc.
RecoveryState recovery_state(EditorApp& app, CopyBuffers& buffers);

// Work that makes spares ready for the large texts that changed since they were last handed over,
// to be run before their next hand-over.
std::vector<std::move_only_function<void()>> spares_for_changed_texts(const EditorApp& app,
                                                                      CopyBuffers& buffers);

// Writes the copy: the path first, then the document, each through replace_file, so that neither
// is ever half written. Errors are replace_file's. Throws only std::bad_alloc.
std::expected<void, std::string> write_recovery_copy(const RecoveryFiles& files,
                                                     const RecoveryState& state);

// Deletes the copy's document and path, and any temporary file a write cut short left of them; the
// lock file stays for its holder to delete last.
void remove_recovery_copy(const RecoveryFiles& files);

// Deletes the copy and then its lock file: for the lock's holder, just before it lets go.
void delete_recovery_files(const RecoveryFiles& files);

// A copy that no running program holds, locked by the one that found it for as long as it keeps
// this record.
struct FoundCopy {
  RecoveryFiles files;
  std::chrono::system_clock::time_point written;
  std::optional<std::filesystem::path> document_path;
  FileLock lock;
};

// The copies in `folder` that no running program holds, newest first, each now locked by the
// caller. Lock files and temporary files that no running program holds and no copy goes with are
// deleted. So that the folder keeps at most MAX_RECOVERY_COPIES with the caller's own, the oldest
// of the copies found are deleted beyond MAX_RECOVERY_COPIES - 1, counting those that running
// programs hold. A missing or unreadable folder has none.
std::vector<FoundCopy> find_recovery_copies(const std::filesystem::path& folder);

// Deletes the copy and then its lock file, and lets go of the lock.
void discard_recovery_copy(FoundCopy& copy);

// The copy's document as the document reader reads it.
std::expected<SaveData, std::string> read_recovery_copy(const FoundCopy& copy);

// "2026-12-17 21:05", in local time: when a copy was written, for the offer.
std::string copy_time_text(std::chrono::system_clock::time_point time);

// What the document is, as far as copies go: each plot's id and text revision in order and the
// output text's revision. Two documents with equal revisions hold the same texts.
struct DocumentRevisions {
  std::vector<std::pair<std::uint64_t, Revision>> plots;
  Revision composed = 0;

  friend bool operator==(const DocumentRevisions&, const DocumentRevisions&) = default;
};

DocumentRevisions document_revisions(const EditorApp& app);

// When a copy is due. The document that needs no copy is the one last saved, started with or
// made by New; any other needs one, written RECOVERY_PAUSE_MS after its last change (or
// RECOVERY_LONGEST_MS after the first change not yet copied) unless a write is asked for at once.
// Times are milliseconds on any steady clock.
class RecoverySchedule {
 public:
  enum class Step {
    None,
    Write,   // hand the document over to be copied
    Remove,  // the copy is no longer needed
  };

  // The document as it stands needs no copy: started with, saved or made anew.
  void settle(DocumentRevisions saved);

  // What to do after a frame that left the document `now` at time `now_ms`; with `at_once` a due
  // write is not put off. The caller does it: a Write counts as done.
  Step after_frame(const DocumentRevisions& now, std::int64_t now_ms, bool at_once);

  // Milliseconds until a copy falls due, or -1 when none waits.
  int wake_after_ms(std::int64_t now_ms) const;

 private:
  DocumentRevisions saved_;
  DocumentRevisions copied_;  // what the copy holds; equal to saved_ while there is none
  bool copy_exists_ = false;
  DocumentRevisions last_seen_;
  std::int64_t changed_at_ = 0;                // the last change
  std::optional<std::int64_t> waiting_since_;  // the first change no copy holds
};

}  // namespace qm
