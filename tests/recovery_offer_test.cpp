// The window 復元 and what its buttons do, on the real frames with a keeper over a folder of the
// test's own, holding a copy that an earlier program left.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "core/history.hpp"
#include "document/document_file.hpp"
#include "document/recovery.hpp"
#include "recovery/recovery_keeper.hpp"
#include "support/frame_driver.hpp"
#include "support/temp_dir.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;
using testing::FrameDriver;
using testing::TempDir;

// A copy of a document of one plot holding `text`, recorded with `path`, as a program that ended
// without a clean end leaves it: no lock held.
RecoveryFiles left_copy(const fs::path& folder, std::string_view id, std::string text,
                        std::optional<fs::path> path) {
  EditorApp other;
  other.plots = {{7, std::move(text)}};
  other.composed_text = "output of the copy";
  other.current_path = std::move(path);
  name_texts(other);
  const RecoveryFiles files = recovery_files(folder, id);
  CopyBuffers buffers;
  EXPECT_TRUE(write_recovery_copy(files, recovery_state(other, buffers)));
  return files;
}

bool present(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

// Whether `done` holds within a few seconds: the writer deletes an opened copy on its own thread.
template <class Condition>
bool eventually(Condition done) {
  for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

struct Offer {
  TempDir folder{"qm-offer"};
  EditorApp app;
  RecoveryKeeper keeper{folder.path(), [] {}};
  FrameDriver driver{app};

  explicit Offer(std::string_view id = "0001-left", std::optional<fs::path> path = "/docs/story.qmdf")
      : left(left_copy(folder.path(), id, "recovered text", std::move(path))) {
    app.plots = {{0, "before"}};
    keeper.start(app);
    driver.keep_recovery(&keeper);
    driver.frames(2);
  }
  ~Offer() { driver.keep_recovery(nullptr); }

  RecoveryFiles left;
};

TEST(RecoveryOffer, OpenBringsTheCopyBackAsAnOpenWouldAndDeletesItOnceCopiedAgain) {
  Offer offer;
  ASSERT_TRUE(offer.driver.find("開く##recovery_open_0"));
  ASSERT_TRUE(offer.driver.click("開く##recovery_open_0"));
  offer.driver.frames(2);

  EditorApp& app = offer.app;
  ASSERT_EQ(app.plots.size(), 1u);
  EXPECT_EQ(app.plots[0].id, 7u);
  EXPECT_EQ(app.plots[0].text, "recovered text");
  EXPECT_EQ(app.composed_text, "output of the copy");
  EXPECT_EQ(app.current_path, fs::path("/docs/story.qmdf"));
  EXPECT_EQ(app.next_id, 8u);
  EXPECT_TRUE(app.is_modified);
  EXPECT_FALSE(offer.driver.find("開く##recovery_open_0")) << "the offer is gone with its copy";

  // The program's own copy holds the document now, and the one it came from goes.
  ASSERT_TRUE(offer.keeper.own_files());
  const RecoveryFiles own = *offer.keeper.own_files();
  EXPECT_TRUE(eventually([&] { return !present(offer.left.document) && !present(offer.left.lock); }));
  ASSERT_TRUE(eventually([&] { return present(own.document); }));
  const auto copied = read_document(own.document);
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->plots[0].text, "recovered text");

  // One undo step back to what was there.
  undo(app);
  ASSERT_EQ(app.plots.size(), 1u);
  EXPECT_EQ(app.plots[0].text, "before");
  EXPECT_TRUE(app.undo_stack.empty());
}

TEST(RecoveryOffer, DiscardDeletesTheCopyAndCloseKeepsItForTheNextStart) {
  {
    Offer offer;
    ASSERT_TRUE(offer.driver.click("破棄##recovery_discard_0"));
    offer.driver.frame();
    EXPECT_FALSE(present(offer.left.document));
    EXPECT_FALSE(present(offer.left.origin));
    EXPECT_FALSE(present(offer.left.lock));
    EXPECT_FALSE(offer.driver.find("閉じる##recovery_close")) << "nothing left to offer";
    EXPECT_EQ(offer.app.plots[0].text, "before");
  }
  {
    Offer offer;
    ASSERT_TRUE(offer.driver.click("閉じる##recovery_close"));
    offer.driver.frame();
    EXPECT_FALSE(offer.driver.find("開く##recovery_open_0"));
    EXPECT_TRUE(present(offer.left.document));
    EXPECT_EQ(offer.app.plots[0].text, "before");
    // Let go of: the next start may offer it again.
    EXPECT_TRUE(try_lock_file(offer.left.lock, false));
  }
}

TEST(RecoveryOffer, ACopyWithoutPathOpensAsAnUntitledDocument) {
  Offer offer("0002-untitled", std::nullopt);
  ASSERT_TRUE(offer.driver.click("開く##recovery_open_0"));
  offer.driver.frame();
  EXPECT_EQ(offer.app.plots[0].text, "recovered text");
  EXPECT_FALSE(offer.app.current_path);
}

}  // namespace
}  // namespace qm
