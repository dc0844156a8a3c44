// The keeper of this program's recovery copy and the window 復元, on the real frames with a keeper
// over a folder of the test's own: what "開く" may and may not delete, what a save after it may
// overwrite, and copies that keep being tried after a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/history.hpp"
#include "document/document_file.hpp"
#include "document/file_commands.hpp"
#include "recovery/copy_files.hpp"
#include "recovery/recovery_keeper.hpp"
#include "support/frame_driver.hpp"
#include "support/temp_dir.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;
using testing::FrameDriver;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// A copy of a document of one plot holding `text`, recorded with `path` and what that file held,
// as a program that ended without a clean end leaves it: no lock held.
RecoveryFiles left_copy(const fs::path& folder, std::string_view id, std::string text,
                        std::optional<fs::path> path, std::optional<FileIdentity> file = {}) {
  EditorApp other;
  other.plots = {{7, std::move(text)}};
  other.composed_text = "output of the copy";
  other.current_path = std::move(path);
  other.current_file = file;
  name_texts(other);
  const RecoveryFiles files = recovery_files(folder, id);
  CopyBuffers buffers;
  EXPECT_TRUE(write_recovery_copy(files, recovery_state(other, buffers, WriterState::Idle)));
  write_bytes(files.lock, "");
  return files;
}

bool present(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

// The texts of the copy in `files`, or "(none)".
std::string copied_plot(const RecoveryFiles& files) {
  const auto copy = read_recovery_copy(files);
  return copy ? copy->document.plots.at(0).text : "(none)";
}

struct Offer {
  TempDir dir{"qm-offer"};
  fs::path folder = dir / "recovery";
  fs::path story = dir / "story.qmdf";
  EditorApp app;
  std::vector<std::string> errors;
  std::optional<RecoveryKeeper> keeper;
  FrameDriver driver{app};

  // A saved story.qmdf is open; the folder holds copies left with it.
  Offer() {
    fs::create_directory(folder);
    app.plots = {{0, "saved"}};
    name_texts(app);
    EXPECT_TRUE(save_to_file(app, story));
    app.current_path = story;
    driver.services().error_line = [this](std::string_view line) { errors.emplace_back(line); };
    driver.services().documents_folder = [this] { return std::optional(dir.path()); };
  }
  ~Offer() { driver.keep_recovery(nullptr); }

  // Starts the program's keeper, which finds the copies, and shows the offer.
  void start() {
    keeper.emplace(folder, [] {}, [this](std::string_view line) { errors.emplace_back(line); });
    keeper->start(app);
    driver.keep_recovery(&*keeper);
    driver.frames(2);
  }
  // The program ends without closing its window: a crash or a kill.
  void crash() {
    driver.keep_recovery(nullptr);
    keeper.reset();
  }
  bool open(std::size_t row) {
    const bool clicked = driver.click("開く##recovery_open_" + std::to_string(row));
    driver.frames(2);
    keeper->wait_for_writer();
    return clicked;
  }
  void save() {
    save_document(app, driver.services());
    driver.frames(2);
    keeper->wait_for_writer();
  }
  RecoveryFiles own() const { return *keeper->own_files(); }
};

TEST(RecoveryOffer, OpenBringsTheCopyBackAsAnOpenWouldWithItsUnchangedFile) {
  Offer offer;
  const RecoveryFiles left = left_copy(offer.folder, "0001-left", "recovered text", offer.story,
                                       offer.app.current_file);
  offer.start();
  ASSERT_TRUE(offer.open(0));

  EditorApp& app = offer.app;
  ASSERT_EQ(app.plots.size(), 1u);
  EXPECT_EQ(app.plots[0].id, 7u);
  EXPECT_EQ(app.plots[0].text, "recovered text");
  EXPECT_EQ(app.composed_text, "output of the copy");
  EXPECT_EQ(app.current_path, offer.story) << "the file still holds what the copy knew of it";
  EXPECT_EQ(app.next_id, 8u);
  EXPECT_TRUE(app.is_modified);
  EXPECT_FALSE(offer.driver.find("開く##recovery_open_0")) << "the offer is gone with its copy";

  // The program's own copy holds the document now; the opened one stays until a save.
  EXPECT_EQ(copied_plot(offer.own()), "recovered text");
  EXPECT_TRUE(present(left.copy));
  offer.save();
  EXPECT_FALSE(present(left.copy) || present(left.lock) || present(left.offer));
  EXPECT_EQ(read_document(offer.story)->plots[0].text, "recovered text");

  // One undo step back to what was there.
  undo(app);
  EXPECT_EQ(app.plots[0].text, "saved");
  EXPECT_TRUE(app.undo_stack.empty());
}

// Monday a crash leaves a copy of story.qmdf; Tuesday story.qmdf is opened, edited and saved;
// Wednesday the copy is opened and saved: Tuesday's work must still be there.
TEST(RecoveryOffer, ACopyWhoseFileChangedSinceOpensWithoutAPathSoASaveAsksForOne) {
  Offer offer;
  const RecoveryFiles left = left_copy(offer.folder, "0001-monday", "Monday's text", offer.story,
                                       offer.app.current_file);
  offer.app.plots[0].text = "Tuesday's text";
  mark_changed(offer.app, offer.app.plots[0].version);
  ASSERT_TRUE(save_to_file(offer.app, offer.story));
  const std::string tuesday = read_bytes(offer.story);

  offer.start();
  ASSERT_TRUE(offer.open(0));
  EXPECT_EQ(offer.app.plots[0].text, "Monday's text");
  EXPECT_FALSE(offer.app.current_path);
  EXPECT_FALSE(offer.app.current_file);

  std::optional<FileDialogRequest> asked;
  offer.driver.services().file_dialog = [&](const FileDialogRequest& request) {
    asked = request;
    return std::optional(offer.dir / "monday.qmdf");
  };
  // Ctrl+S saves only a document that has a file; the menu's save asks for one.
  offer.driver.tap(SDLK_s, KMOD_CTRL);
  offer.driver.frames(2);
  EXPECT_FALSE(asked);
  EXPECT_EQ(read_bytes(offer.story), tuesday);
  offer.save();
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->kind, FileDialogRequest::Kind::Save);
  EXPECT_EQ(read_bytes(offer.story), tuesday);
  EXPECT_EQ(read_document(offer.dir / "monday.qmdf")->plots[0].text, "Monday's text");
}

TEST(RecoveryOffer, AnOpenedCopyStaysUntilACopyOfThisProgramHeldItAndTheWorkEnded) {
  // The own copy cannot be written when the copy is opened: its name is taken by a folder.
  {
    SCOPED_TRACE("the own copy's write failed");
    Offer offer;
    const RecoveryFiles left = left_copy(offer.folder, "0001-left", "recovered", std::nullopt);
    offer.start();
    offer.app.plots[0].text = "edited";
    mark_changed(offer.app, offer.app.plots[0].version);
    offer.keeper->before_dialog(offer.app, 0);  // writes at once
    offer.keeper->after_dialog();
    offer.keeper->wait_for_writer();
    const RecoveryFiles own = offer.own();
    fs::remove(own.copy);
    fs::create_directory(own.copy);
    ASSERT_TRUE(offer.open(0));
    EXPECT_FALSE(offer.errors.empty()) << "the failed write says so";
    offer.driver.services().file_dialog = [&](const FileDialogRequest&) {
      return std::optional(offer.dir / "saved.qmdf");
    };
    offer.save();
    EXPECT_TRUE(present(left.copy)) << "no copy of this program ever held it";
    offer.crash();
    EXPECT_EQ(find_recovery_copies(offer.folder, {}).size(), 1u) << "offered again";
  }
  // Undo goes back to the saved document: the recovered text is only in the redo history.
  {
    SCOPED_TRACE("undo after the open");
    Offer offer;
    const RecoveryFiles left = left_copy(offer.folder, "0001-left", "recovered", std::nullopt);
    offer.start();
    ASSERT_TRUE(offer.open(0));
    const RecoveryFiles own = offer.own();
    undo(offer.app);
    offer.driver.frames(2);
    offer.keeper->after_frame(offer.app, 1 << 30);  // long after: anything due is written
    offer.keeper->wait_for_writer();
    EXPECT_TRUE(present(left.copy));
    EXPECT_EQ(copied_plot(own), "saved") << "the own copy follows the document, and stays";
    offer.crash();
    EXPECT_EQ(find_recovery_copies(offer.folder, {}).size(), 2u);
  }
  // Copy A opened, then copy B in its place: A must not live on only in the undo history.
  {
    SCOPED_TRACE("two copies opened one after the other");
    Offer offer;
    const RecoveryFiles a = left_copy(offer.folder, "0001-a", "text of A", std::nullopt);
    const RecoveryFiles b = left_copy(offer.folder, "0002-b", "text of B", std::nullopt);
    fs::last_write_time(a.copy, fs::file_time_type::clock::now() - std::chrono::minutes(2));
    offer.start();
    ASSERT_TRUE(offer.open(0));
    ASSERT_TRUE(offer.open(0));
    EXPECT_EQ(offer.app.plots[0].text, "text of A") << "B is the newer, offered first";
    EXPECT_TRUE(present(a.copy) && present(b.copy));
    offer.crash();
    std::vector<std::string> texts;
    for (FoundCopy& copy : find_recovery_copies(offer.folder, {}))
      texts.push_back(copied_plot(copy.files));
    std::ranges::sort(texts);
    EXPECT_EQ(texts, (std::vector<std::string>{"text of A", "text of A", "text of B"}));
  }
  // New ends the work: the copies this program's copy held go.
  {
    SCOPED_TRACE("New after the open");
    Offer offer;
    const RecoveryFiles left = left_copy(offer.folder, "0001-left", "recovered", std::nullopt);
    offer.start();
    ASSERT_TRUE(offer.open(0));
    new_document(offer.app);
    offer.driver.frames(2);
    offer.keeper->wait_for_writer();
    EXPECT_FALSE(present(left.copy) || present(left.lock));
  }
}

// A copy that cannot be made (the folder cannot be created yet, a write fails) is tried again while
// the document needs one: RECOVERY_PAUSE_MS after the failure, then every RECOVERY_LONGEST_MS.
TEST(RecoveryKeeper, TriesAgainAfterAFailedLockOrWrite) {
  const TempDir dir{"qm-keeper"};
  write_bytes(dir / "home", "not a folder yet");
  const fs::path folder = dir / "home" / "recovery";
  std::vector<std::string> errors;
  RecoveryKeeper keeper(folder, [] {}, [&](std::string_view line) { errors.emplace_back(line); });
  EditorApp app;
  name_texts(app);
  keeper.start(app);
  const auto edit = [&](std::string text) {
    push_snapshot(app);
    set_text(app, app.plots[0].text, app.plots[0].version, std::move(text));
  };
  const auto frame_at = [&](std::int64_t ms) {
    const int wake = keeper.after_frame(app, ms);
    keeper.wait_for_writer();
    return wake;
  };

  edit("first");
  EXPECT_EQ(frame_at(0), RECOVERY_PAUSE_MS);
  EXPECT_EQ(frame_at(2000), RECOVERY_PAUSE_MS) << "no lock: tried again later";
  EXPECT_EQ(errors.size(), 1u);
  fs::remove(dir / "home");
  EXPECT_EQ(frame_at(3000), 1000);
  EXPECT_EQ(frame_at(4000), -1);
  ASSERT_TRUE(keeper.own_files());
  const RecoveryFiles own = *keeper.own_files();
  EXPECT_EQ(copied_plot(own), "first");

  // A write that fails: its name is taken by a folder.
  fs::remove(own.copy);
  fs::create_directory(own.copy);
  edit("second");
  frame_at(10000);
  EXPECT_EQ(frame_at(12000), -1) << "written, as far as the frame knows";
  EXPECT_EQ(frame_at(12001), RECOVERY_PAUSE_MS) << "the failure reported back";
  EXPECT_EQ(frame_at(14001), -1);
  EXPECT_EQ(frame_at(14002), RECOVERY_LONGEST_MS) << "failed again";
  EXPECT_EQ(frame_at(20002), RECOVERY_LONGEST_MS - 6000);
  fs::remove(own.copy);
  EXPECT_EQ(frame_at(44002), -1);
  EXPECT_EQ(frame_at(44003), -1) << "no failure this time";
  EXPECT_EQ(copied_plot(own), "second");
  keeper.finish();
}

TEST(RecoveryOffer, DiscardDeletesTheCopyAndCloseKeepsItForTheNextStart) {
  {
    Offer offer;
    const RecoveryFiles left = left_copy(offer.folder, "0001-left", "recovered", std::nullopt);
    offer.start();
    ASSERT_TRUE(offer.driver.click("破棄##recovery_discard_0"));
    offer.driver.frame();
    EXPECT_FALSE(present(left.copy) || present(left.lock) || present(left.offer));
    EXPECT_FALSE(offer.driver.find("閉じる##recovery_close")) << "nothing left to offer";
    EXPECT_EQ(offer.app.plots[0].text, "saved");
  }
  {
    Offer offer;
    const RecoveryFiles left = left_copy(offer.folder, "0001-left", "recovered", std::nullopt);
    offer.start();
    ASSERT_TRUE(offer.driver.click("閉じる##recovery_close"));
    offer.driver.frame();
    EXPECT_FALSE(offer.driver.find("開く##recovery_open_0"));
    EXPECT_TRUE(present(left.copy));
    EXPECT_EQ(offer.app.plots[0].text, "saved");
    // Let go of: the next start may offer it again.
    EXPECT_TRUE(try_lock_file(left.lock, LockOpening::Existing));
    EXPECT_TRUE(try_lock_file(left.offer, LockOpening::Existing));
  }
}

TEST(RecoveryOffer, ACopyWithoutPathOpensAsAnUntitledDocument) {
  Offer offer;
  left_copy(offer.folder, "0002-untitled", "recovered text", std::nullopt);
  offer.start();
  ASSERT_TRUE(offer.open(0));
  EXPECT_EQ(offer.app.plots[0].text, "recovered text");
  EXPECT_FALSE(offer.app.current_path);
}

}  // namespace
}  // namespace qm
