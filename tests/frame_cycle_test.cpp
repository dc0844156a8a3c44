#include "views/frame_cycle.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>

#include "core/history.hpp"
#include "document/document_file.hpp"
#include "imgui_internal.h"
#include "support/frame_driver.hpp"
#include "support/temp_dir.hpp"

namespace qm {
namespace {

using testing::FrameDriver;

EditorApp app_with_history(int steps) {
  EditorApp app;
  for (int i = 0; i < steps; ++i) {
    push_snapshot(app);
    app.plots.push_back({static_cast<std::uint64_t>(i + 1), "step"});
  }
  return app;
}

bool enter_reached_toolkit() {
  return ImGui::IsKeyDown(ImGuiKey_Enter) || ImGui::IsKeyDown(ImGuiKey_KeypadEnter);
}

struct EnterCase {
  const char* name;
  std::function<void(FrameDriver&)> earlier_frame;  // input of the frame before
  std::function<void(FrameDriver&)> same_frame;     // input that arrives with the Enter key
  SDL_Keycode enter;
  bool reaches_toolkit;
};

TEST(FrameCycle, EnterIsWithheldInFramesWhereTheInputMethodComposesOrCommits) {
  const auto nothing = [](FrameDriver&) {};
  const EnterCase cases[] = {
      {"no input method", nothing, nothing, SDLK_RETURN, true},
      {"plain typing", nothing, [](FrameDriver& d) { d.type("a"); }, SDLK_RETURN, true},
      {"composing", nothing, [](FrameDriver& d) { d.compose("か"); }, SDLK_RETURN, false},
      {"composing, keypad enter", nothing, [](FrameDriver& d) { d.compose("か"); }, SDLK_KP_ENTER,
       false},
      {"commit", [](FrameDriver& d) { d.compose("かん"); }, [](FrameDriver& d) { d.commit("漢"); },
       SDLK_RETURN, false},
      {"composing a long text", nothing,
       [](FrameDriver& d) { d.compose("にほんごのぶんしょうをかく"); }, SDLK_RETURN, false},
      {"commit of a long composition",
       [](FrameDriver& d) { d.compose("にほんごのぶんしょうをかく"); },
       [](FrameDriver& d) { d.commit("日本語の文章を書く"); }, SDLK_RETURN, false},
      {"composition ended in an earlier frame",
       [](FrameDriver& d) {
         d.compose("か");
         d.commit("可");
       },
       [](FrameDriver& d) { d.type("b"); }, SDLK_RETURN, true},
      {"composition emptied in this frame", [](FrameDriver& d) { d.compose("か"); },
       [](FrameDriver& d) { d.compose(""); }, SDLK_RETURN, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditorApp app;
    FrameDriver driver(app);
    c.earlier_frame(driver);
    driver.frame();
    c.same_frame(driver);
    driver.key_down(c.enter);
    driver.frame();
    EXPECT_EQ(enter_reached_toolkit(), c.reaches_toolkit);
  }
}

TEST(FrameCycle, CloseRequestPassesOnlyWithoutUnsavedChanges) {
  EditorApp app;
  FrameDriver driver(app);
  driver.frame();
  driver.request_close();
  EXPECT_TRUE(driver.frame().close_window);
  EXPECT_FALSE(app.show_unsaved_confirm);

  EditorApp modified;
  modified.is_modified = true;
  FrameDriver guarded(modified);
  guarded.request_close();
  EXPECT_FALSE(guarded.frame().close_window);
  EXPECT_TRUE(modified.show_unsaved_confirm);
  EXPECT_TRUE(modified.is_modified);

  // Asking again while the question is shown changes nothing.
  guarded.request_close();
  EXPECT_FALSE(guarded.frame().close_window);
  EXPECT_TRUE(modified.show_unsaved_confirm);
}

TEST(FrameCycle, CtrlZAndCtrlYWalkTheHistoryWhateverElseIsHeld) {
  EditorApp app = app_with_history(3);
  FrameDriver driver(app);

  driver.tap(SDLK_z, KMOD_LCTRL | KMOD_LSHIFT);
  driver.frame();
  EXPECT_EQ(app.undo_stack.size(), 2u);
  EXPECT_EQ(app.redo_stack.size(), 1u);

  driver.tap(SDLK_z);  // without Ctrl
  driver.frame();
  EXPECT_EQ(app.undo_stack.size(), 2u);

  driver.tap(SDLK_y, KMOD_RCTRL | KMOD_LALT);
  driver.frame();
  EXPECT_EQ(app.undo_stack.size(), 3u);
  EXPECT_EQ(app.redo_stack.size(), 0u);
}

TEST(FrameCycle, HeldCtrlZUndoesOncePerAutoRepeatPress) {
  EditorApp app = app_with_history(5);
  FrameDriver driver(app);
  driver.key_down(SDLK_z, KMOD_LCTRL);
  driver.frame();
  EXPECT_EQ(app.undo_stack.size(), 4u);
  for (std::size_t expected = 3; expected > 0; --expected) {
    driver.key_down(SDLK_z, KMOD_LCTRL, true);
    driver.frame();
    EXPECT_EQ(app.undo_stack.size(), expected);
  }
  driver.frame();  // a frame without a press
  EXPECT_EQ(app.undo_stack.size(), 1u);

  // Several presses within one frame still undo once.
  driver.key_down(SDLK_z, KMOD_LCTRL, true);
  driver.key_down(SDLK_z, KMOD_LCTRL, true);
  driver.frame();
  EXPECT_EQ(app.undo_stack.size(), 0u);
  EXPECT_EQ(app.redo_stack.size(), 5u);
}

TEST(FrameCycle, CtrlFAndCtrlHShowOneOfTheTwoWindows) {
  EditorApp app;
  FrameDriver driver(app);
  struct Step {
    SDL_Keycode key;
    bool search;
    bool replace;
  };
  for (const Step step : {Step{SDLK_f, true, false}, Step{SDLK_h, false, true},
                          Step{SDLK_h, false, true}, Step{SDLK_f, true, false}}) {
    driver.tap(step.key, KMOD_LCTRL);
    driver.frames(2);
    EXPECT_EQ(app.show_search_window, step.search);
    EXPECT_EQ(app.show_replace_window, step.replace);
    const ImGuiWindow* search = ImGui::FindWindowByName("文字列検索###search_window");
    const ImGuiWindow* replace = ImGui::FindWindowByName("置換###replace_window");
    EXPECT_EQ(search && search->Active, step.search);
    EXPECT_EQ(replace && replace->Active, step.replace);
  }
}

TEST(FrameCycle, CtrlSWithoutAPathDoesNothing) {
  EditorApp app = app_with_history(1);
  FrameDriver driver(app);
  driver.tap(SDLK_s, KMOD_LCTRL);
  driver.frames(2);
  EXPECT_TRUE(app.is_modified);
  EXPECT_FALSE(app.current_path);
  EXPECT_EQ(app.undo_stack.size(), 1u);
  EXPECT_EQ(app.plots.size(), 2u);
}

TEST(FrameCycle, CtrlSSavesToTheCurrentPathAndSaysNothingOnFailure) {
  const testing::TempDir dir{"qm-ctrl-s"};
  const std::filesystem::path& folder = dir.path();
  EditorApp app = app_with_history(1);
  app.current_path = folder / "story.qmdf";
  FrameDriver driver(app);
  driver.tap(SDLK_s, KMOD_LCTRL);
  driver.frame();
  EXPECT_FALSE(app.is_modified);
  const auto loaded = read_document(folder / "story.qmdf");
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->plots, app.plots);

  app.is_modified = true;
  app.current_path = folder / "missing" / "story.qmdf";
  driver.tap(SDLK_s, KMOD_LCTRL);
  driver.frame();
  EXPECT_TRUE(app.is_modified);
  EXPECT_EQ(app.current_path, folder / "missing" / "story.qmdf");
  EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

TEST(FrameCycle, BothConfirmationsSitFixedAtTheCentre) {
  EditorApp app;
  app.plots = {{0, "a"}, {1, "b"}};
  app.pending_delete_id = 1;
  app.show_unsaved_confirm = true;
  FrameDriver driver(app, ImVec2(1000.0f, 700.0f));
  driver.frames(3);
  for (const char* name : {"確認###delete_confirm", "確認###unsaved_confirm"}) {
    SCOPED_TRACE(name);
    const ImGuiWindow* window = ImGui::FindWindowByName(name);
    ASSERT_TRUE(window && window->Active);
    EXPECT_FLOAT_EQ(window->Pos.x + window->Size.x / 2.0f, 500.0f);
    EXPECT_FLOAT_EQ(window->Pos.y + window->Size.y / 2.0f, 350.0f);
    EXPECT_TRUE(window->Flags & ImGuiWindowFlags_NoMove);
    EXPECT_TRUE(window->Flags & ImGuiWindowFlags_NoResize);
    EXPECT_TRUE(window->Flags & ImGuiWindowFlags_NoCollapse);
  }

  app.pending_delete_id.reset();
  driver.frame();
  EXPECT_FALSE(ImGui::FindWindowByName("確認###delete_confirm")->Active);
  EXPECT_TRUE(ImGui::FindWindowByName("確認###unsaved_confirm")->Active);
}

TEST(FrameCycle, FailedToolkitCheckFailsTheTestAndNamesTheCheck) {
  EditorApp app;
  FrameDriver driver(app);
  driver.frame();
  // A window left open at the end of a frame is a misuse that the toolkit checks for.
  EXPECT_NONFATAL_FAILURE(
      {
        ImGui::NewFrame();
        ImGui::Begin("never ended");
        ImGui::Render();
      },
      "toolkit assertion failed: ");
  driver.frame();  // the toolkit recovered
}

TEST(FrameCycle, CtrlTabNeitherOpensAWindowSwitcherNorMovesTheKeyboard) {
  EditorApp app;
  FrameDriver driver(app);
  driver.frames(2);
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiWindow* focused = g.NavWindow;
  driver.key_down(SDLK_TAB, KMOD_LCTRL);
  driver.frames(2);
  EXPECT_EQ(g.NavWindowingTarget, nullptr);
  driver.key_up(SDLK_TAB, KMOD_LCTRL);
  driver.frames(2);
  EXPECT_EQ(g.NavWindow, focused);
  for (const ImGuiWindow* window : g.Windows) {
    SCOPED_TRACE(window->Name);
    if (window->Flags & ImGuiWindowFlags_ChildWindow) continue;
    if (std::string_view(window->Name).starts_with("Debug##")) continue;
    EXPECT_TRUE(window->Flags & ImGuiWindowFlags_NoNavFocus);
  }
}

TEST(FrameCycle, FocusedButtonPressedFromTheKeyboardCountsAsAClick) {
  EditorApp app;
  app.plots = {{0, "a"}, {1, "b"}};
  app.pending_delete_id = 1;
  FrameDriver driver(app);
  driver.frames(2);
  driver.tap(SDLK_TAB);  // to the first button, "はい"
  driver.frames(2);
  driver.tap(SDLK_SPACE);
  driver.frames(2);
  EXPECT_FALSE(app.pending_delete_id);
  EXPECT_EQ(app.plots, (std::vector<PlotFragment>{{0, "a"}}));
}

TEST(FrameCycle, TextInputIsOffWhileNoTextFieldHoldsTheKeyboard) {
  EditorApp app;
  FrameDriver driver(app);
  EXPECT_FALSE(driver.frame().want_text_input);
  driver.tap(SDLK_a);
  driver.type("a");
  driver.move_mouse(ImVec2(300.0f, 300.0f));
  driver.mouse_button(SDL_BUTTON_LEFT, true);
  driver.mouse_button(SDL_BUTTON_LEFT, false);
  EXPECT_FALSE(driver.frame().want_text_input);
  EXPECT_FALSE(driver.frame().want_text_input);
}

TEST(FrameCycle, PendingPlotActionIsCarriedOutInTheNextFrame) {
  EditorApp app;
  FrameDriver driver(app);
  app.pending_plot_action = plot_action::InsertAfter{0};
  driver.frame();
  EXPECT_FALSE(app.pending_plot_action);
  EXPECT_EQ(app.plots.size(), 2u);
  EXPECT_EQ(app.undo_stack.size(), 1u);
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

TEST(FrameCycle, UnsavedChangesQuestionKeepsOrDropsTheDocument) {
  EditorApp app;
  app.is_modified = true;
  testing::FrameDriver driver(app);
  driver.request_close();
  driver.frames(2);
  ASSERT_TRUE(app.show_unsaved_confirm);

  ASSERT_TRUE(driver.click("いいえ##unsaved_no"));
  EXPECT_FALSE(app.show_unsaved_confirm);
  EXPECT_TRUE(app.is_modified);
  EXPECT_FALSE(driver.frame().close_window);

  driver.request_close();
  driver.frames(2);
  ASSERT_TRUE(driver.click("はい##unsaved_yes"));
  EXPECT_FALSE(app.show_unsaved_confirm);
  EXPECT_FALSE(app.is_modified);
  EXPECT_TRUE(driver.frame().close_window);  // the close the answer asked for goes through
}

TEST(FrameCycle, DeleteQuestionRemovesThePlotOnlyOnYes) {
  EditorApp app;
  app.plots = {{0, "a"}, {1, "b"}};
  app.pending_delete_id = 1;
  testing::FrameDriver driver(app);
  driver.frames(2);
  ASSERT_TRUE(driver.click("いいえ##delete_no"));
  EXPECT_FALSE(app.pending_delete_id);
  EXPECT_EQ(app.plots.size(), 2u);

  app.pending_delete_id = 1;
  driver.frames(2);
  ASSERT_TRUE(driver.click("はい##delete_yes"));
  EXPECT_FALSE(app.pending_delete_id);
  EXPECT_EQ(app.plots, (std::vector<PlotFragment>{{0, "a"}}));
  EXPECT_EQ(app.undo_stack.size(), 1u);
}

}  // namespace
}  // namespace qm
