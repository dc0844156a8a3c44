// The buffers that recovery hand-overs copy large texts into: filled again once nothing holds
// them, never while anything does.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/history.hpp"
#include "document/recovery.hpp"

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
    const RecoveryState handed = recovery_state(app, buffers);
    first = output_buffer(handed);
    // The live text shares it: the same revision handed over again copies nothing.
    EXPECT_EQ(output_buffer(recovery_state(app, buffers)), first);
    // Typed into while the writer still holds the copy: another buffer.
    type_into_output(app, 'b');
    const RecoveryState next = recovery_state(app, buffers);
    second = output_buffer(next);
    EXPECT_NE(second, first);
    EXPECT_EQ(*handed.document.composed_text.bytes, LARGE) << "a held copy never changes";
    type_into_output(app, 'c');
  }
  // The writer let go of both and the text changed since: one of them is filled again.
  const RecoveryState later = recovery_state(app, buffers);
  EXPECT_TRUE(output_buffer(later) == first || output_buffer(later) == second);
  EXPECT_EQ(*later.document.composed_text.bytes, app.composed_text);
}

TEST(CopyBuffers, AHistoryEntryThatSharesABufferKeepsItFromBeingFilledAgain) {
  EditorApp app = app_with_large_output();
  CopyBuffers buffers;
  const std::string* handed = recovery_state(app, buffers).document.composed_text.bytes.get();
  push_snapshot(app);  // shares the live text's buffer
  type_into_output(app, 'b');
  const RecoveryState next = recovery_state(app, buffers);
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
  const RecoveryState state = recovery_state(app, buffers);
  EXPECT_GE(state.document.composed_text.bytes->capacity(), LARGE.size() + LARGE.size() / 8);
  type_into_output(app, 'b');
  EXPECT_EQ(spares_for_changed_texts(app, buffers).size(), 1u);
}

}  // namespace
}  // namespace qm
