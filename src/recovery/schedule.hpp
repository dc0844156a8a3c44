// When this program's recovery copy is due. A copy is decided from the texts' revisions, not from
// is_modified: the document that needs no copy is the one last saved, started with or made by New,
// and any other needs one, written RECOVERY_PAUSE_MS after its last change (or RECOVERY_LONGEST_MS
// after the first change not yet copied) unless a write is asked for at once.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/app_state.hpp"

namespace qm {

inline constexpr std::int64_t RECOVERY_PAUSE_MS = 2000;
inline constexpr std::int64_t RECOVERY_LONGEST_MS = 30000;

// What the document is, as far as copies go: each plot's id and text revision in order and the
// output text's revision. Two documents with equal revisions hold the same texts.
struct DocumentRevisions {
  std::vector<std::pair<std::uint64_t, Revision>> plots;
  Revision composed = 0;

  friend bool operator==(const DocumentRevisions&, const DocumentRevisions&) = default;
};

DocumentRevisions document_revisions(const EditorApp& app);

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
  // Until the next settle, every document needs a copy, the saved one too: the document holds
  // work that no file but a copy holds (a recovery copy was opened), which undo can bring back.
  void keep_until_settled() { keep_ = true; }

  // What to do after a frame that left the document `now` at time `now_ms`; with `at_once` a due
  // write is not put off. A Write counts as done unless write_failed follows.
  Step after_frame(const DocumentRevisions& now, std::int64_t now_ms, bool at_once);

  // The last Write did not reach the disk (or had no copy to go to): it is tried again
  // RECOVERY_PAUSE_MS later, then every RECOVERY_LONGEST_MS while the document needs a copy.
  void write_failed(std::int64_t now_ms);
  void write_succeeded() { failures_ = 0; }

  // Milliseconds until a copy falls due, or -1 when none waits.
  int wake_after_ms(std::int64_t now_ms) const;

 private:
  DocumentRevisions saved_;
  bool keep_ = false;
  std::optional<DocumentRevisions> copied_;  // what the copy holds, when that is known
  bool copy_exists_ = false;                  // whether a copy may be on the disk
  DocumentRevisions last_seen_;
  std::int64_t changed_at_ = 0;                // the last change
  std::optional<std::int64_t> waiting_since_;  // the first change no copy holds
  std::optional<std::int64_t> retry_at_;       // after a failure, until the next change
  int failures_ = 0;
};

}  // namespace qm
