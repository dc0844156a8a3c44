// The buffers that recovery hand-overs copy large texts into: filled again once nothing holds
// them, never while anything does.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "core/history.hpp"
#include "recovery/background_writer.hpp"
#include "recovery/copy_buffers.hpp"

namespace qm {
namespace {

const std::string LARGE(CopyBuffers::POOLED_BYTES, 'a');

EditorApp app_with_large_output() {
  EditorApp app;
  app.composed_text = LARGE;
  name_texts(app);
  return app;
}

void type_into_output(EditorApp& app, char c) {
  app.composed_text.back() = c;
  mark_changed(app, app.composed_version);
}

const std::string* output_buffer(const RecoveryState& state) {
  return state.document.composed_text.bytes.get();
}

TEST(CopyBuffers, ALargeTextIsCopiedAgainIntoABufferNothingHoldsAnyMore) {
  EditorApp app = app_with_large_output();
  CopyBuffers buffers;
  const std::string* first = nullptr;
  const std::string* second = nullptr;
  {
    const RecoveryState handed = recovery_state(app, buffers, WriterState::Idle);
    first = output_buffer(handed);
    // The live text shares it: the same revision handed over again copies nothing.
    EXPECT_EQ(output_buffer(recovery_state(app, buffers, WriterState::Idle)), first);
    // Typed into while the writer still holds the copy: another buffer.
    type_into_output(app, 'b');
    const RecoveryState next = recovery_state(app, buffers, WriterState::Idle);
    second = output_buffer(next);
    EXPECT_NE(second, first);
    EXPECT_EQ(*handed.document.composed_text.bytes, LARGE) << "a held copy never changes";
    type_into_output(app, 'c');
  }
  // The writer let go of both and the text changed since: one of them is filled again.
  const RecoveryState later = recovery_state(app, buffers, WriterState::Idle);
  EXPECT_TRUE(output_buffer(later) == first || output_buffer(later) == second);
  EXPECT_EQ(*later.document.composed_text.bytes, app.composed_text);
}

TEST(CopyBuffers, AHistoryEntryThatSharesABufferKeepsItFromBeingFilledAgain) {
  EditorApp app = app_with_large_output();
  CopyBuffers buffers;
  const std::string* handed = recovery_state(app, buffers, WriterState::Idle).document.composed_text.bytes.get();
  push_snapshot(app);  // shares the live text's buffer
  type_into_output(app, 'b');
  const RecoveryState next = recovery_state(app, buffers, WriterState::Idle);
  EXPECT_NE(next.document.composed_text.bytes.get(), handed);
  EXPECT_EQ(app.undo_stack.back().composed_text.view(), LARGE);
}

TEST(CopyBuffers, SparesAreMadeOnlyForLargeChangedTextsWithoutAFreeBuffer) {
  EditorApp app = app_with_large_output();
  app.plots = {{0, "small"}};
  name_texts(app);
  CopyBuffers buffers;
  auto spares = spares_for_changed_texts(app, buffers);
  ASSERT_EQ(spares.size(), 1u) << "the output alone is large";
  for (auto& spare : spares) spare();
  spares.clear();
  EXPECT_TRUE(spares_for_changed_texts(app, buffers).empty()) << "the spare is free and has room";
  // The spare takes the copy; typed into, the text needs another while the copy is held.
  const RecoveryState state = recovery_state(app, buffers, WriterState::Idle);
  EXPECT_GE(state.document.composed_text.bytes->capacity(), LARGE.size() + LARGE.size() / 8);
  type_into_output(app, 'b');
  EXPECT_EQ(spares_for_changed_texts(app, buffers).size(), 1u);
}

// A buffer that held a large text keeps its memory when it holds a small one: the history, which
// may come to share it, must count that memory against its bound, and the pool must not pin much
// of it under a small text in the first place.
TEST(CopyBuffers, AreCountedByTheirMemoryAndNotRefilledWithATextFarSmallerThanThem) {
  EditorApp app;
  app.composed_text = std::string(std::size_t{1} << 20, 'a');
  name_texts(app);
  CopyBuffers buffers;
  const std::string* large = nullptr;
  {
    const RecoveryState handed = recovery_state(app, buffers, WriterState::Idle);
    large = output_buffer(handed);
    set_text(app, app.composed_text, app.composed_version, std::string(70 << 10, 'b'));
  }
  const RecoveryState next = recovery_state(app, buffers, WriterState::Idle);
  EXPECT_NE(output_buffer(next), large) << "a 1 MiB buffer for a 70 KiB text";

  // However a shared buffer came by its room, the history counts all of it.
  auto roomy = std::make_shared<std::string>();
  roomy->reserve(std::size_t{1} << 20);
  roomy->assign(70 << 10, 'c');
  app.composed_text = *roomy;
  mark_changed(app, app.composed_version);
  app.composed_version.frozen = roomy;
  push_snapshot(app);
  set_text(app, app.composed_text, app.composed_version, "d");
  EXPECT_GE(history_text_bytes(app), std::size_t{1} << 20);
}

// The writer reads what it was handed while this thread hands over newer texts and the writer
// makes spares ready: no buffer changes under it. (`make tsan` runs this under the thread
// sanitizer, which sees any access the two threads do not order.)
TEST(CopyBuffers, NeverChangeABufferTheWriterHolds) {
  EditorApp app = app_with_large_output();
  CopyBuffers buffers;
  BackgroundWriter writer;
  std::atomic<int> changed_under_the_writer{0};
  for (int i = 0; i < 300; ++i) {
    const char typed = static_cast<char>('a' + i % 26);
    type_into_output(app, typed);
    for (auto& spare : spares_for_changed_texts(app, buffers)) writer.hand_over(std::move(spare));
    RecoveryState state =
        recovery_state(app, buffers, writer.idle() ? WriterState::Idle : WriterState::Busy);
    writer.hand_over(
        [state = std::move(state), typed, &changed_under_the_writer] {
          const std::string_view text = state.document.composed_text.view();
          for (int look = 0; look < 3; ++look)
            if (text.size() != LARGE.size() || text.back() != typed) ++changed_under_the_writer;
        },
        i % 3 == 0 ? JobKind::Plain : JobKind::Replaceable);
  }
  writer.wait_until_idle();
  EXPECT_EQ(changed_under_the_writer.load(), 0);
}

// While the writer may still be using a buffer, nothing that only looks free is filled again.
TEST(CopyBuffers, FillNoBufferAgainWhileTheWriterIsBusy) {
  EditorApp app = app_with_large_output();
  CopyBuffers buffers;
  const std::string* first = nullptr;
  {
    const RecoveryState handed = recovery_state(app, buffers, WriterState::Idle);
    first = output_buffer(handed);
    type_into_output(app, 'b');
  }
  const RecoveryState busy = recovery_state(app, buffers, WriterState::Busy);
  EXPECT_NE(output_buffer(busy), first);
}

}  // namespace
}  // namespace qm
