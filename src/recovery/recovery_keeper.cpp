/*
 * Runs recovery on the frames' thread and hands the slow work to the background writer. Each
 * frame, step turns the writer's reports into schedule calls, asks RecoverySchedule what the
 * document needs, and then hands a snapshot to the writer or has the copy removed. The keeper's
 * own lock and id are taken lazily, on the first write. An opened copy moves from offered_ to
 * adopted_; a job on the writer's thread deletes it only if an atomic flag, set by a successful
 * write of a copy with its texts, says so. Besides those flags, reports_ is the only state that
 * writer jobs and frames share.
 */
#include "recovery/recovery_keeper.hpp"

#include <string>
#include <utility>

#include "document/document_file.hpp"
#include "document/file_commands.hpp"

namespace qm {

namespace fs = std::filesystem;

RecoveryKeeper::RecoveryKeeper(std::optional<fs::path> folder, std::function<void()> wake_frames,
                               ErrorLine error_line)
    : folder_(std::move(folder)),
      wake_frames_(std::move(wake_frames)),
      error_line_(std::move(error_line)) {}

RecoveryKeeper::~RecoveryKeeper() = default;

void RecoveryKeeper::start(const EditorApp& app) {
  // step compares this count with the app's to notice a save or New and settle again.
  clean_points_ = app.clean_points;
  schedule_.settle(document_revisions(app));
  // Without a folder nothing is offered and no ending signal is taken over.
  if (!folder_) return;
  offered_ = find_recovery_copies(*folder_, error_line_);
  writer_.end_on_signals(wake_frames_, ENDING_WAIT_MS);
}

// Returns true once a lock is held. own_ is set only together with own_lock_, so a set own_ means
// a lock was taken; later calls return at once while it is still held.
bool RecoveryKeeper::take_own_lock() {
  if (own_lock_.held()) return true;
  if (!folder_) return false;
  if (make_private_folders(*folder_)) {
    for (int attempt = 0; attempt < OWN_LOCK_ATTEMPTS; ++attempt) {
      // Each attempt uses a fresh id, since another program's start may briefly hold a new lock
      // file; three failures fall through to the error.
      RecoveryFiles files = recovery_files(*folder_, new_recovery_id());
      if (auto lock = try_lock_file(files.lock, LockOpening::CreateIfMissing)) {
        own_lock_ = std::move(*lock);
        own_ = std::move(files);
        lock_error_reported_ = false;
        return true;
      }
    }
  }
  // std::exchange reports only the first failure; a later success clears the flag, so the next run
  // of failures is reported once again.
  if (!std::exchange(lock_error_reported_, true) && error_line_)
    error_line_("Recovery error: cannot keep copies in " + path_to_utf8(*folder_));
  return false;
}

bool RecoveryKeeper::hand_over_state(EditorApp& app, const DocumentRevisions& revisions) {
  if (!take_own_lock()) return false;
  const WriterState writer = writer_.idle() ? WriterState::Idle : WriterState::Busy;
  // The snapshot is built here and captured by value, together with reports_'s shared_ptr, so the
  // job reads nothing the frames change.
  RecoveryState state = recovery_state(app, buffers_, writer);
  // The opened copies whose texts this copy holds may go once it is on the disk.
  std::vector<std::shared_ptr<std::atomic<bool>>> holds;
  for (const Adopted& adopted : adopted_)
    if (adopted.revisions == revisions) holds.push_back(adopted.held);
  writer_.hand_over(
      [files = *own_, state = std::move(state), holds = std::move(holds), reports = reports_,
       error_line = error_line_, wake = wake_frames_] {
        if (const auto written = write_recovery_copy(files, state); !written) {
          if (error_line) error_line("Recovery error: " + written.error());
          // The count is all that crosses back; step turns a change in it into write_failed at
          // that frame's time.
          reports->failures.fetch_add(1, std::memory_order_release);
          if (wake) wake();  // the frames try again later
          return;
        }
        // Set only after a successful write, so end_adoptions never deletes an opened copy whose
        // texts are not yet on the disk.
        for (const auto& held : holds) held->store(true, std::memory_order_release);
        reports->successes.fetch_add(1, std::memory_order_release);
      },
      JobKind::Replaceable);
  return true;
}

void RecoveryKeeper::settle(const EditorApp& app) {
  clean_points_ = app.clean_points;
  schedule_.settle(document_revisions(app));
  // A save or New: adopted copies are ended now, because the document no longer depends on them.
  end_adoptions();
}

void RecoveryKeeper::end_adoptions() {
  // Decided on the writer's thread, behind the copies handed over before: one of them may be
  // the copy that holds an opened one's texts.
  for (Adopted& adopted : adopted_)
    writer_.hand_over([adopted = std::move(adopted), error_line = error_line_]() mutable {
      // Returning drops the job and its FoundCopy with it, so the copy is left on the disk for the
      // next start to offer again.
      if (!adopted.held->load(std::memory_order_acquire)) return;  // lets go: offered again
      if (const auto deleted = discard_recovery_copy(adopted.copy); !deleted && error_line)
        error_line("Recovery error: cannot delete " + deleted.error());
    });
  adopted_.clear();
}

void RecoveryKeeper::step(EditorApp& app, std::int64_t now_ms, bool at_once) {
  if (app.clean_points != clean_points_) settle(app);
  // What the writer did since the last frame: a success ends a run of failures, a failure is tried
  // again later.
  if (const auto successes = reports_->successes.load(std::memory_order_acquire);
      successes != std::exchange(successes_seen_, successes))
    schedule_.write_succeeded();
  if (const auto failures = reports_->failures.load(std::memory_order_acquire);
      failures != std::exchange(failures_seen_, failures))
    schedule_.write_failed(now_ms);
  // Taken before after_frame, so spare buffers are made only in the frame where a wait begins.
  const bool was_waiting = schedule_.wake_after_ms(now_ms) >= 0;
  const DocumentRevisions revisions = document_revisions(app);
  switch (schedule_.after_frame(revisions, now_ms, at_once)) {
    case RecoverySchedule::Step::None: break;
    case RecoverySchedule::Step::Write:
      // No lock for a copy counts as a failed write, so it is retried after RECOVERY_PAUSE_MS.
      if (!hand_over_state(app, revisions)) schedule_.write_failed(now_ms);
      break;
    case RecoverySchedule::Step::Remove:
      // No id was ever taken, so no copy of this program can be on the disk.
      if (!own_) break;
      writer_.drop_replaceable();
      writer_.hand_over([files = *own_] { remove_recovery_copy(files); });
      break;
  }
  // A copy falls due soon: the buffers its hand-over will fill are made ready meanwhile.
  if (!was_waiting && schedule_.wake_after_ms(now_ms) >= 0 && folder_)
    for (auto& spare : spares_for_changed_texts(app, buffers_)) writer_.hand_over(std::move(spare));
}

int RecoveryKeeper::after_frame(EditorApp& app, std::int64_t now_ms, bool input_left) {
  // An ending signal's request for the newest document is answered only once no input is left;
  // write_at_once_, set by open_offered, forces one write and is cleared by the exchange.
  const bool wanted = writer_.newest_wanted() && !input_left;
  step(app, now_ms, wanted || std::exchange(write_at_once_, false));
  // Reported only after step has had the chance to hand the newest document over.
  if (wanted) writer_.newest_given();
  return schedule_.wake_after_ms(now_ms);
}

void RecoveryKeeper::before_dialog(EditorApp& app, std::int64_t now_ms) {
  // at_once: the document as it stands before the dialog is handed over if it needs a copy, since
  // no frames run during the dialog.
  step(app, now_ms, true);
  in_dialog_ = true;
  writer_.set_frames_blocked(true);
}

void RecoveryKeeper::after_dialog() {
  in_dialog_ = false;
  writer_.set_frames_blocked(false);
}

void RecoveryKeeper::session_ends(EditorApp& app, std::int64_t now_ms) {
  // Inside a dialog no frame may step; what before_dialog handed over is what the wait below
  // finishes writing.
  if (!in_dialog_) step(app, now_ms, true);
  writer_.wait_until_idle();
}

void RecoveryKeeper::finish() {
  // Order matters: the first wait lets the running writes set their held flags, end_adoptions then
  // queues the deletions that read those flags, and the second wait lets the deletions finish
  // before this program's own files go.
  writer_.drop_replaceable();
  writer_.wait_until_idle();
  end_adoptions();
  writer_.wait_until_idle();
  if (own_) {
    if (const auto deleted = delete_recovery_files(*own_); !deleted && error_line_)
      error_line_("Recovery error: cannot delete " + deleted.error());
  }
  // Releasing the lock and the offered copies' locks happens last, after every job that uses them
  // has run.
  own_lock_ = FileLock();
  offered_.clear();
}

void RecoveryKeeper::open_offered(EditorApp& app, std::size_t index, const Services& services) {
  if (index >= offered_.size()) return;
  // Starts as an error with empty text; both branches below replace it.
  std::expected<LoadedDocument, std::string> loaded = std::unexpected(std::string());
  std::optional<fs::path> path;
  if (auto copy = read_recovery_copy(offered_[index].files)) {
    // Only a file that still holds what the copy knew of it may be saved over.
    const bool same_file = copy->path && copy->file && still_holds(*copy->path, *copy->file);
    if (same_file) path = std::move(copy->path);
    loaded = LoadedDocument{std::move(copy->document), same_file ? copy->file : std::nullopt};
  } else {
    loaded = std::unexpected(std::move(copy.error()));
  }
  // A failed open leaves the copy in offered_, so it can be tried or discarded again.
  if (!open_recovered_document(app, std::move(loaded), std::move(path), services)) return;
  // The revisions right after opening identify the opened texts; hand_over_state compares them
  // with each later copy.
  adopted_.push_back({std::move(offered_[index]), document_revisions(app),
                      std::make_shared<std::atomic<bool>>(false)});
  offered_.erase(offered_.begin() + static_cast<std::ptrdiff_t>(index));
  // keep_until_settled keeps a copy even when undo returns to the saved texts, and write_at_once_
  // makes the next after_frame write at once.
  schedule_.keep_until_settled();
  write_at_once_ = true;
}

void RecoveryKeeper::discard_offered(std::size_t index) {
  if (index >= offered_.size()) return;
  // The entry is removed even when deletion failed; discard_recovery_copy lets go of the locks
  // either way.
  if (const auto deleted = discard_recovery_copy(offered_[index]); !deleted && error_line_)
    error_line_("Recovery error: cannot delete " + deleted.error());
  offered_.erase(offered_.begin() + static_cast<std::ptrdiff_t>(index));
}

// Clearing destroys the FoundCopy records and their locks; the files stay.
void RecoveryKeeper::close_offer() { offered_.clear(); }

}  // namespace qm
