/*
 * Each frame, RecoverySchedule compares the document's revisions with the settled document and
 * with what the last copy holds. A change starts a wait that ends RECOVERY_PAUSE_MS after the last
 * change or RECOVERY_LONGEST_MS after the first uncopied one, whichever comes first. A failure
 * replaces that wait with a fixed retry time, which lasts until the next change. copied_ and
 * copy_exists_ make Write and Remove come once per need.
 */
#include "recovery/schedule.hpp"

#include <algorithm>

namespace qm {

DocumentRevisions document_revisions(const EditorApp& app) {
  DocumentRevisions revisions;
  revisions.plots.reserve(app.plots.size());
  for (const PlotFragment& plot : app.plots)
    revisions.plots.emplace_back(plot.id, plot.version.revision);
  revisions.composed = app.composed_version.revision;
  return revisions;
}

void RecoverySchedule::settle(DocumentRevisions saved) {
  saved_ = std::move(saved);
  keep_ = false;
  waiting_since_.reset();
  retry_at_.reset();
  failures_ = 0;
}

RecoverySchedule::Step RecoverySchedule::after_frame(const DocumentRevisions& now,
                                                     std::int64_t now_ms, bool at_once) {
  if (now != last_seen_) {
    last_seen_ = now;
    changed_at_ = now_ms;
    // A new change cancels a pending retry, so the write waits out the normal pause instead.
    retry_at_.reset();
    if (!waiting_since_) waiting_since_ = now_ms;
  }
  if (now == saved_ && !keep_) {
    waiting_since_.reset();
    retry_at_.reset();
    failures_ = 0;
    // Remove is returned only when a copy may exist; otherwise the settled document needs nothing.
    if (!copy_exists_) return Step::None;
    copy_exists_ = false;
    copied_.reset();
    return Step::Remove;
  }
  if (copied_ == now) {
    waiting_since_.reset();
    return Step::None;
  }
  if (!waiting_since_) waiting_since_ = now_ms;
  // Example: first change at 0 and last at 1000 gives a write at 3000; with typing every second
  // from 0, the pause never passes and the write falls due at 30000.
  const bool due = at_once || (retry_at_ ? now_ms >= *retry_at_
                                         : now_ms - changed_at_ >= RECOVERY_PAUSE_MS ||
                                               now_ms - *waiting_since_ >= RECOVERY_LONGEST_MS);
  if (!due) return Step::None;
  copied_ = now;
  copy_exists_ = true;
  waiting_since_.reset();
  retry_at_.reset();
  return Step::Write;
}

void RecoverySchedule::write_failed(std::int64_t now_ms) {
  copied_.reset();
  ++failures_;
  waiting_since_ = now_ms;
  // The first failure retries 2000 ms later, and every later failure 30000 ms later, until
  // write_succeeded resets the count.
  retry_at_ = now_ms + (failures_ == 1 ? RECOVERY_PAUSE_MS : RECOVERY_LONGEST_MS);
}

int RecoverySchedule::wake_after_ms(std::int64_t now_ms) const {
  if (!waiting_since_) return -1;
  const std::int64_t due =
      retry_at_ ? *retry_at_
                : std::min(changed_at_ + RECOVERY_PAUSE_MS, *waiting_since_ + RECOVERY_LONGEST_MS);
  return static_cast<int>(std::max<std::int64_t>(due - now_ms, 0));
}

}  // namespace qm
