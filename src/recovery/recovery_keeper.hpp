// Keeps this program's recovery copy of unsaved work up to date (recovery/copy_files) and offers
// the copies that earlier programs left behind. Everything here runs on the frames' thread; the
// copy itself is written by the background writer (recovery/background_writer), which also sees
// the program through a signal that ends it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/app_state.hpp"
#include "core/system_services.hpp"
#include "files/files.hpp"
#include "recovery/background_writer.hpp"
#include "recovery/copy_buffers.hpp"
#include "recovery/copy_files.hpp"
#include "recovery/schedule.hpp"

namespace qm {

// How long an ending signal waits for the frames to hand over the newest document.
inline constexpr int ENDING_WAIT_MS = 1000;

// How many fresh ids the keeper tries for its own lock before it waits to try again: another
// program's start may hold a new lock file for a moment while it looks for lone ones.
inline constexpr int OWN_LOCK_ATTEMPTS = 3;

class RecoveryKeeper {
 public:
  // Keeps the copy in `folder`, made when the first copy is due (with every folder it makes
  // readable by this user only). Without a folder nothing is kept or offered. `wake_frames` asks
  // for a frame soon; any thread may call it. Errors go to `error_line`, from either thread.
  RecoveryKeeper(std::optional<std::filesystem::path> folder, std::function<void()> wake_frames,
                 ErrorLine error_line);
  // The writer finishes what it has; the copy stays unless finish() removed it.
  ~RecoveryKeeper();
  RecoveryKeeper(const RecoveryKeeper&) = delete;
  RecoveryKeeper& operator=(const RecoveryKeeper&) = delete;

  // Once the start-up document is in place: it needs no copy. Finds the copies to offer, and from
  // now on an ending signal writes the newest document before the program ends.
  void start(const EditorApp& app);

  // After every frame, at `now_ms` on the frames' clock: hands the document over when a copy is
  // due, or has the copy removed when it no longer is. Returns the milliseconds until a copy falls
  // due (the frame to run then), or -1. An ending that asked for the newest document is answered
  // once no input is left for later frames (`input_left`), so that what was typed before the
  // signal is in it.
  int after_frame(EditorApp& app, std::int64_t now_ms, bool input_left = false);

  // Around a modal dialog, which blocks the frames: the document as it stands before it is
  // handed over if it needs a copy, and an ending during the dialog writes that.
  void before_dialog(EditorApp& app, std::int64_t now_ms);
  void after_dialog();

  // The session ends (Windows): returns once the copy holds the newest document. Inside a
  // dialog, what was handed over before it is the newest.
  void session_ends(EditorApp& app, std::int64_t now_ms);

  // The program ends as the user asked, by closing its window: the copy goes, with its lock, and
  // so do the copies opened from the offer that a copy of this program held; the others stay for
  // the next start.
  void finish();

  // The copies offered back while the window "復元" shows, newest first; none once it is closed.
  std::span<const FoundCopy> offered() const { return offered_; }
  // "開く": the copy replaces the document as an open would (open_recovered_document). Its path
  // goes with it only while that file still holds what the copy recorded of it; otherwise the
  // document has none, so that a save cannot overwrite what the file holds now. The opened copy
  // stays on the disk until a save, New or the program's close, and goes then only if a copy of
  // this program held its texts; until then this program's copy is kept even when undo goes back
  // to the saved document. A copy that cannot be read stays offered, and the error goes to
  // `services.error_line` behind "Load error: ".
  void open_offered(EditorApp& app, std::size_t index, const Services& services);
  // "破棄": the copy is deleted.
  void discard_offered(std::size_t index);
  // "閉じる": the offer goes; the copies stay for the next start.
  void close_offer();

  // This program's own copy, and whether the writer still has work, for tests and benchmarks.
  const std::optional<RecoveryFiles>& own_files() const { return own_; }
  bool writing() const { return !writer_.idle(); }
  void wait_for_writer() { writer_.wait_until_idle(); }

 private:
  // A copy opened from the offer: locked by this program until a save, New or its close; deleted
  // then once `held` says that a copy of this program with its texts reached the disk.
  struct Adopted {
    FoundCopy copy;
    DocumentRevisions revisions;
    std::shared_ptr<std::atomic<bool>> held;
  };
  // What the writer reports back about the copies it wrote.
  struct WriteReports {
    std::atomic<std::uint64_t> failures{0};
    std::atomic<std::uint64_t> successes{0};
  };

  bool take_own_lock();
  bool hand_over_state(EditorApp& app, const DocumentRevisions& revisions);
  void step(EditorApp& app, std::int64_t now_ms, bool at_once);
  void settle(const EditorApp& app);
  // Has the writer delete the adopted copies a copy of this program held, once the copies handed
  // over before are written, and let go of the others.
  void end_adoptions();

  std::optional<std::filesystem::path> folder_;
  std::function<void()> wake_frames_;
  ErrorLine error_line_;
  std::optional<RecoveryFiles> own_;
  FileLock own_lock_;
  bool lock_error_reported_ = false;
  RecoverySchedule schedule_;
  CopyBuffers buffers_;
  std::uint64_t clean_points_ = 0;
  bool in_dialog_ = false;
  bool write_at_once_ = false;
  std::vector<FoundCopy> offered_;
  std::vector<Adopted> adopted_;
  std::shared_ptr<WriteReports> reports_ = std::make_shared<WriteReports>();
  std::uint64_t failures_seen_ = 0;
  std::uint64_t successes_seen_ = 0;
  BackgroundWriter writer_;
};

}  // namespace qm
