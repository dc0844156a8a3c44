#include "platform/frame_pacing.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "imgui_internal.h"
#include "support/frame_driver.hpp"

namespace qm {
namespace {

using testing::FrameDriver;

// Frames the window runs for a batch of input before it waits again; a pacer that never lets go
// would reach it.
constexpr int SETTLE_LIMIT = 20;

// Laid out and drawn in the last frame, not hidden for its first layout.
bool shown(const char* window_name) {
  const ImGuiWindow* window = ImGui::FindWindowByName(window_name);
  return window != nullptr && window->Active && !window->Hidden;
}

struct BatchCase {
  const char* name;
  std::function<void(FrameDriver&)> input;  // one batch, as it reaches the window
  std::function<bool(const EditorApp&)> done;
};

// Each batch gets one frame and only the frames the toolkit still needs, and ends showing what
// it opened: a window that appears is laid out hidden in its first frame, a drop-down opens in
// the frame after its title's click. Once settled, a further frame draws the same picture.
TEST(FramePacing, ABatchOfInputSettlesIntoWhatItShows) {
  const BatchCase cases[] = {
      {"Ctrl+F alone shows the search window", [](FrameDriver& d) { d.tap(SDLK_f, KMOD_LCTRL); },
       [](const EditorApp&) { return shown("文字列検索###search_window"); }},
      {"Ctrl+H alone shows the replace window", [](FrameDriver& d) { d.tap(SDLK_h, KMOD_LCTRL); },
       [](const EditorApp&) { return shown("置換###replace_window"); }},
      {"a click on a menu title shows its drop-down",
       [](FrameDriver& d) { ASSERT_TRUE(d.queue_quick_click("ファイル")); },
       [](const EditorApp&) { return shown("##drop_down"); }},
      {"a press and release in one batch make a click",
       [](FrameDriver& d) { ASSERT_TRUE(d.queue_quick_click("文書生成")); },
       [](const EditorApp& app) { return app.composed_text.starts_with("story"); }},
      {"a click on - asks before deleting",
       [](FrameDriver& d) { ASSERT_TRUE(d.queue_quick_click("-##delete_0")); },
       [](const EditorApp&) { return shown("確認###delete_confirm"); }},
  };
  for (const BatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    EditorApp app;
    app.plots = {{0, "story"}, {1, "end"}};
    FrameDriver driver(app);
    ASSERT_LT(driver.frame_and_settle(SETTLE_LIMIT), SETTLE_LIMIT) << "the start never settles";
    c.input(driver);
    const int frames = driver.frame_and_settle(SETTLE_LIMIT);
    EXPECT_LT(frames, SETTLE_LIMIT) << "never settles";
    EXPECT_TRUE(c.done(app)) << "after " << frames << " frames";
    const std::optional<std::uint64_t> settled = driver.picture();
    ASSERT_TRUE(settled.has_value());
    driver.frame();
    EXPECT_EQ(driver.picture(), settled) << "a further frame changed the picture";
  }
}

// A hover colour comes and goes with the pointer within its batch; a move over bare panel draws
// what is on screen already, so the window shows no frame for it.
TEST(FramePacing, TheHoverColourFollowsThePointerAndABareMoveChangesNothing) {
  EditorApp app;
  FrameDriver driver(app);
  driver.frame_and_settle(SETTLE_LIMIT);
  const ImVec2 bare(300.0f, 650.0f);
  driver.move_mouse(bare);
  driver.frame_and_settle(SETTLE_LIMIT);
  const std::optional<std::uint64_t> at_rest = driver.picture();
  ASSERT_TRUE(at_rest.has_value());

  driver.move_mouse(ImVec2(bare.x + 40.0f, bare.y + 30.0f));
  driver.frame_and_settle(SETTLE_LIMIT);
  EXPECT_EQ(driver.picture(), at_rest) << "a move over bare panel changed the picture";

  const auto insert = driver.find("+##insert_0");
  ASSERT_TRUE(insert.has_value());
  driver.move_mouse(insert->rect.GetCenter());
  driver.frame_and_settle(SETTLE_LIMIT);
  EXPECT_EQ(ImGui::GetCurrentContext()->HoveredId, insert->id);
  const std::optional<std::uint64_t> hovered = driver.picture();
  EXPECT_NE(hovered, at_rest) << "the hover colour did not show";

  const auto remove = driver.find("-##delete_0");
  ASSERT_TRUE(remove.has_value());
  driver.move_mouse(remove->rect.GetCenter());
  driver.frame_and_settle(SETTLE_LIMIT);
  EXPECT_EQ(ImGui::GetCurrentContext()->HoveredId, remove->id);
  EXPECT_NE(driver.picture(), hovered) << "the hover colour stayed on the first button";
  EXPECT_NE(driver.picture(), at_rest);

  driver.move_mouse(bare);
  driver.frame_and_settle(SETTLE_LIMIT);
  EXPECT_EQ(driver.picture(), at_rest) << "the hover colour stayed after the pointer left";
}

// The fingerprint tells pictures apart by everything that is drawn, and a texture still to be
// made by the renderer means the frame must be drawn.
TEST(FramePacing, TheFingerprintSeesEveryPartOfThePicture) {
  struct Toolkit {
    ImGuiContext* context = ImGui::CreateContext();
    Toolkit() { ImGui::SetCurrentContext(context); }
    ~Toolkit() { ImGui::DestroyContext(context); }
  } toolkit;  // outlives the draw list
  ImDrawList list(ImGui::GetDrawListSharedData());
  const auto fingerprint_of = [&](const std::function<void(ImDrawList&)>& draw,
                                  ImVec2 display = ImVec2(800.0f, 600.0f)) {
    list._ResetForNewFrame();
    list.PushClipRect(ImVec2(0.0f, 0.0f), display);
    list.PushTexture(ImTextureRef(static_cast<ImTextureID>(7)));
    draw(list);
    ImDrawData data;
    data.Valid = true;
    data.DisplaySize = display;
    data.FramebufferScale = ImVec2(1.0f, 1.0f);
    data.AddDrawList(&list);
    return draw_data_fingerprint(data);
  };
  const auto square = [](ImDrawList& l) {
    l.AddRectFilled(ImVec2(10.0f, 10.0f), ImVec2(20.0f, 20.0f), IM_COL32(255, 0, 0, 255));
  };
  const auto reference = fingerprint_of(square);
  ASSERT_TRUE(reference.has_value());
  EXPECT_EQ(fingerprint_of(square), reference) << "the same drawing";

  const struct {
    const char* name;
    std::function<void(ImDrawList&)> draw;
    ImVec2 display;
  } others[] = {
      {"moved by a pixel",
       [](ImDrawList& l) {
         l.AddRectFilled(ImVec2(11.0f, 10.0f), ImVec2(21.0f, 20.0f), IM_COL32(255, 0, 0, 255));
       },
       ImVec2(800.0f, 600.0f)},
      {"another colour",
       [](ImDrawList& l) {
         l.AddRectFilled(ImVec2(10.0f, 10.0f), ImVec2(20.0f, 20.0f), IM_COL32(255, 0, 1, 255));
       },
       ImVec2(800.0f, 600.0f)},
      {"clipped",
       [&](ImDrawList& l) {
         l.PushClipRect(ImVec2(0.0f, 0.0f), ImVec2(15.0f, 15.0f));
         square(l);
         l.PopClipRect();
       },
       ImVec2(800.0f, 600.0f)},
      {"another texture",
       [&](ImDrawList& l) {
         l.PushTexture(ImTextureRef(static_cast<ImTextureID>(8)));
         square(l);
         l.PopTexture();
       },
       ImVec2(800.0f, 600.0f)},
      {"a larger display", square, ImVec2(801.0f, 600.0f)},
      {"nothing drawn", [](ImDrawList&) {}, ImVec2(800.0f, 600.0f)},
  };
  for (const auto& other : others) {
    SCOPED_TRACE(other.name);
    const auto fingerprint = fingerprint_of(other.draw, other.display);
    ASSERT_TRUE(fingerprint.has_value());
    EXPECT_NE(*fingerprint, *reference);
  }

  ImTextureData texture;
  texture.Status = ImTextureStatus_WantCreate;
  ImVector<ImTextureData*> textures;
  textures.push_back(&texture);
  ImDrawData pending;
  pending.Valid = true;
  pending.DisplaySize = ImVec2(800.0f, 600.0f);
  pending.Textures = &textures;
  EXPECT_FALSE(draw_data_fingerprint(pending).has_value()) << "a texture waits to be made";
  texture.Status = ImTextureStatus_OK;
  EXPECT_TRUE(draw_data_fingerprint(pending).has_value());
}

}  // namespace
}  // namespace qm
