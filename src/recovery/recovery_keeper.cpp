#include "recovery/recovery_keeper.hpp"

#include <cstdio>
#include <system_error>
#include <utility>

#include "core/history.hpp"
#include "document/file_commands.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;

// Makes the folder, readable by this user only when it is made here: copies hold the user's work.
bool make_folder(const fs::path& folder) {
  std::error_code error;
  if (fs::create_directories(folder, error))
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
  return fs::is_directory(folder, error);
}

}  // namespace

RecoveryKeeper::RecoveryKeeper(std::optional<fs::path> folder, std::function<void()> wake_frames)
    : folder_(std::move(folder)), wake_frames_(std::move(wake_frames)) {}

RecoveryKeeper::~RecoveryKeeper() = default;

void RecoveryKeeper::start(const EditorApp& app) {
  clean_points_ = app.clean_points;
  schedule_.settle(document_revisions(app));
  if (!folder_) return;
  offered_ = find_recovery_copies(*folder_);
  writer_.end_on_signals(wake_frames_, ENDING_WAIT_MS);
}

bool RecoveryKeeper::take_own_lock() {
  if (own_lock_.held()) return true;
  if (!folder_ || lock_failed_) return false;
  RecoveryFiles files = recovery_files(*folder_, new_recovery_id());
  std::optional<FileLock> lock;
  if (make_folder(*folder_)) lock = try_lock_file(files.lock, true);
  if (!lock) {
    lock_failed_ = true;
    const std::string folder = path_to_utf8(*folder_);
    std::fprintf(stderr, "Recovery error: cannot keep copies in %s\n", folder.c_str());
    return false;
  }
  own_lock_ = std::move(*lock);
  own_ = std::move(files);
  return true;
}

void RecoveryKeeper::hand_over_state(EditorApp& app) {
  if (!take_own_lock()) return;
  writer_.hand_over(
      [files = *own_, state = recovery_state(app, buffers_)] {
        if (const auto written = write_recovery_copy(files, state); !written)
          std::fprintf(stderr, "Recovery error: %s\n", written.error().c_str());
      },
      true);
  // Copies opened from the offer go once this one holds what they held.
  for (FoundCopy& adopted : adopted_)
    writer_.hand_over([copy = std::move(adopted)]() mutable { discard_recovery_copy(copy); });
  adopted_.clear();
}

void RecoveryKeeper::step(EditorApp& app, std::int64_t now_ms, bool at_once) {
  if (app.clean_points != clean_points_) {
    clean_points_ = app.clean_points;
    schedule_.settle(document_revisions(app));
  }
  const bool was_waiting = schedule_.wake_after_ms(now_ms) >= 0;
  switch (schedule_.after_frame(document_revisions(app), now_ms, at_once)) {
    case RecoverySchedule::Step::None: break;
    case RecoverySchedule::Step::Write: hand_over_state(app); break;
    case RecoverySchedule::Step::Remove:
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
  const bool wanted = writer_.newest_wanted() && !input_left;
  step(app, now_ms, wanted || std::exchange(write_at_once_, false));
  if (wanted) writer_.newest_given();
  return schedule_.wake_after_ms(now_ms);
}

void RecoveryKeeper::before_dialog(EditorApp& app, std::int64_t now_ms) {
  step(app, now_ms, true);
  in_dialog_ = true;
  writer_.set_frames_blocked(true);
}

void RecoveryKeeper::after_dialog() {
  in_dialog_ = false;
  writer_.set_frames_blocked(false);
}

void RecoveryKeeper::session_ends(EditorApp& app, std::int64_t now_ms) {
  if (!in_dialog_) step(app, now_ms, true);
  writer_.wait_until_idle();
}

void RecoveryKeeper::finish() {
  writer_.drop_replaceable();
  writer_.wait_until_idle();
  if (own_) delete_recovery_files(*own_);
  own_lock_ = FileLock();
  offered_.clear();
}

void RecoveryKeeper::open_offered(EditorApp& app, std::size_t index, const Services& services) {
  if (index >= offered_.size()) return;
  auto loaded = read_recovery_copy(offered_[index]);
  if (!loaded) {
    if (services.error_line) services.error_line("Load error: " + loaded.error());
    return;
  }
  try {
    push_snapshot(app);
    install_document(app, std::move(*loaded));
  } catch (const std::bad_alloc&) {
    report_memory_error("open");
    return;
  }
  app.current_path = offered_[index].document_path;
  adopted_.push_back(std::move(offered_[index]));
  offered_.erase(offered_.begin() + static_cast<std::ptrdiff_t>(index));
  write_at_once_ = true;
}

void RecoveryKeeper::discard_offered(std::size_t index) {
  if (index >= offered_.size()) return;
  discard_recovery_copy(offered_[index]);
  offered_.erase(offered_.begin() + static_cast<std::ptrdiff_t>(index));
}

void RecoveryKeeper::close_offer() { offered_.clear(); }

}  // namespace qm
