#include "views/frame_cycle.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/history.hpp"
#include "document/document_file.hpp"
#include "imgui_internal.h"
#include "platform/frame_pacing.hpp"
#include "support/fake_clipboard.hpp"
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

  // More presses arriving together than the history holds undo what it holds.
  driver.key_down(SDLK_z, KMOD_LCTRL, true);
  driver.key_down(SDLK_z, KMOD_LCTRL, true);
  driver.frame();
  EXPECT_EQ(app.undo_stack.size(), 0u);
  EXPECT_EQ(app.redo_stack.size(), 5u);
}

// Presses with Ctrl held, all in one batch: each letter is a press and its release, or with
// `held` one press of the first letter and auto-repeats of it for the others.
struct ShortcutBatchCase {
  const char* keys;
  bool held;
  std::size_t undo_after;  // of three steps to undo at the start
  std::size_t redo_after;
  bool search_shown;
  bool replace_shown;
};

TEST(FrameCycle, ShortcutsInOneBatchRunOncePerPressInTheOrderPressed) {
  const ShortcutBatchCase cases[] = {
      {"zzz", false, 0, 3, false, false},
      {"zzz", true, 0, 3, false, false},
      {"zzzz", false, 0, 3, false, false},  // one more than the history holds
      {"zzy", false, 2, 1, false, false},
      {"yz", false, 2, 1, false, false},  // nothing to redo yet when Y comes
      {"zyz", false, 2, 1, false, false},
      {"fh", false, 3, 0, false, true},
      {"hf", false, 3, 0, true, false},
  };
  for (const ShortcutBatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + (c.held ? ", held" : ""));
    EditorApp app = app_with_history(3);
    FrameDriver driver(app);
    driver.frame();
    driver.key_down(SDLK_LCTRL, KMOD_LCTRL);
    for (const char* letter = c.keys; *letter != '\0'; ++letter) {
      const auto key = static_cast<SDL_Keycode>(*letter);
      driver.key_down(key, KMOD_LCTRL, c.held && letter != c.keys);
      if (!c.held) driver.key_up(key, KMOD_LCTRL);
    }
    if (c.held) driver.key_up(static_cast<SDL_Keycode>(c.keys[0]), KMOD_LCTRL);
    driver.key_up(SDLK_LCTRL, KMOD_NONE);
    driver.frame();
    EXPECT_EQ(app.undo_stack.size(), c.undo_after);
    EXPECT_EQ(app.redo_stack.size(), c.redo_after);
    EXPECT_EQ(app.show_search_window, c.search_shown);
    EXPECT_EQ(app.show_replace_window, c.replace_shown);
  }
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

// Saving and undoing in one batch, as a slow frame gets them: the file gets the text the save
// was pressed on, and the undo comes after it.
TEST(FrameCycle, CtrlSThenCtrlZInOneBatchSavesTheTextBeforeTheUndo) {
  const testing::TempDir dir{"qm-ctrl-s-z"};
  const std::filesystem::path path = dir.path() / "story.qmdf";
  EditorApp app;
  app.plots = {{0, "起"}, {1, "承"}};
  app.current_path = path;
  FrameDriver driver(app);
  driver.frame();
  ASSERT_TRUE(driver.click("文書生成"));  // the edit: one undo step
  const std::string generated = app.composed_text;
  ASSERT_FALSE(generated.empty());

  driver.key_down(SDLK_LCTRL, KMOD_LCTRL);
  driver.key_down(SDLK_s, KMOD_LCTRL);
  driver.key_up(SDLK_s, KMOD_LCTRL);
  driver.key_down(SDLK_z, KMOD_LCTRL);
  driver.key_up(SDLK_z, KMOD_LCTRL);
  driver.key_up(SDLK_LCTRL, KMOD_NONE);
  driver.frame();

  const auto saved = read_document(path);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->composed_text, generated);
  EXPECT_EQ(saved->plots, app.plots);
  EXPECT_EQ(app.composed_text, "");
  EXPECT_EQ(app.redo_stack.size(), 1u);
  EXPECT_FALSE(app.is_modified);  // undo leaves it as the save did
}

// Text typed into a field on either side of Ctrl+S in one batch: the save has what came before
// the press and not what came after.
TEST(FrameCycle, CtrlSAmidTypingInOneBatchSavesTheTextTypedBeforeIt) {
  const testing::TempDir dir{"qm-ctrl-s-typing"};
  const std::filesystem::path path = dir.path() / "story.qmdf";
  EditorApp app;
  app.current_path = path;
  FrameDriver driver(app);
  driver.frame();
  ASSERT_TRUE(driver.click("##plot_field_0"));

  driver.type("起承");
  driver.tap(SDLK_s, KMOD_LCTRL);
  driver.type("転");
  driver.frame();

  const auto saved = read_document(path);
  ASSERT_TRUE(saved) << saved.error();
  ASSERT_EQ(saved->plots.size(), 1u);
  EXPECT_EQ(saved->plots[0].text, "起承");
  EXPECT_EQ(app.plots[0].text, "起承転");
  EXPECT_TRUE(app.is_modified);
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

// A frame that ran out of memory is ended where it stopped without a failed toolkit check, which
// would fail the test, and the frames go on. A frame that had not begun keeps the last picture.
TEST(FrameCycle, AFailedFrameIsEndedWhereItStoppedAndTheFramesGoOn) {
  const struct {
    const char* name;
    bool frame_before;              // a frame was drawn before the failed one
    std::function<void()> stopped;  // what the failed frame did before it stopped
    bool keeps_picture;             // the last frame's drawing stays
  } cases[] = {
      {"before the first frame", false, [] {}, false},
      {"before its new frame", true, [] {}, true},
      {"inside a window, a child and an id", true,
       [] {
         ImGui::NewFrame();
         ImGui::Begin("stopped");
         ImGui::BeginChild("child");
         ImGui::PushID("id");
         ImGui::TextUnformatted("laid out");
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditorApp app;
    FrameDriver driver(app);
    if (c.frame_before) driver.frame();
    const std::optional<std::uint64_t> last_picture = driver.picture();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigErrorRecoveryEnableTooltip = false;  // a setting of its own, to be left as it was
    const auto recovery_settings = [&io] {
      return std::array{io.ConfigErrorRecovery, io.ConfigErrorRecoveryEnableAssert,
                        io.ConfigErrorRecoveryEnableTooltip, io.ConfigErrorRecoveryEnableDebugLog};
    };
    const auto settings = recovery_settings();

    c.stopped();
    end_failed_frame();
    EXPECT_FALSE(GImGui->WithinFrameScope);
    ASSERT_NE(ImGui::GetDrawData(), nullptr);
    if (c.keeps_picture) {
      EXPECT_EQ(draw_data_fingerprint(*ImGui::GetDrawData()), last_picture);
    }
    EXPECT_EQ(recovery_settings(), settings);

    driver.frame();
    EXPECT_TRUE(driver.find("文書生成")) << "the next frame draws the interface";
  }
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

// Input that arrives in one batch, as a touchpad tap, automation or a macro tool delivers it:
// a press with its release, one click right after another, a key chord with its modifier.

// Gives the first plot field the keyboard and types into it.
void type_into_first_plot(FrameDriver& driver) {
  ASSERT_TRUE(driver.click("##plot_field_0"));
  driver.type("ab");
  driver.frame();
}

struct QuickClickCase {
  const char* name;
  const char* menu;  // opened first with a click of its own, or nullptr
  const char* target;
  std::function<bool(const EditorApp&)> ran;
};

TEST(FrameCycle, PressAndReleaseInOneBatchMakeAClick) {
  const QuickClickCase cases[] = {
      {"an entry of the File menu", "ファイル", "新規作成",
       [](const EditorApp& app) { return app.plots.size() == 1 && app.plots[0].text.empty(); }},
      {"a plot row's + while its field holds the keyboard", nullptr, "+##insert_0",
       [](const EditorApp& app) { return app.plots.size() == 2; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditorApp app;
    app.plots = {{0, "plot"}};
    FrameDriver driver(app);
    driver.frame();
    type_into_first_plot(driver);
    if (c.menu) {
      ASSERT_TRUE(driver.click(c.menu));
    }
    driver.frame();
    ASSERT_TRUE(driver.queue_quick_click(c.target));
    driver.frame();
    driver.frame();  // a plot action is carried out in the frame after the click
    EXPECT_TRUE(c.ran(app));
  }
}

// A plot row's button acts in the frame after its click. Ctrl+Z right behind the click, in the
// same batch, must still undo what the button did rather than what came before it.
TEST(FrameCycle, CtrlZRightAfterAPlotRowButtonUndoesThatButton) {
  for (const char* button : {"+##insert_0", "↓##down_0"}) {
    SCOPED_TRACE(button);
    EditorApp app = app_with_history(1);
    FrameDriver driver(app);
    driver.frame();
    const std::vector<PlotFragment> before = app.plots;
    ASSERT_TRUE(driver.queue_quick_click(button));
    driver.tap(SDLK_z, KMOD_LCTRL);
    driver.frame();
    EXPECT_EQ(app.plots, before);
    EXPECT_EQ(app.undo_stack.size(), 1u);
    EXPECT_EQ(app.redo_stack.size(), 1u);
  }
}

// The toolkit forgets where the pointer is when the window loses the keyboard, as it does while a
// file dialog is up. A pointer that stays put sends no motion when the keyboard comes back, and
// its next click must still land where it points.
TEST(FrameCycle, AClickAfterTheKeyboardCameBackLandsWhereThePointerStayed) {
  EditorApp app;
  app.plots = {{0, "plot"}};
  FrameDriver driver(app);
  driver.frame();
  const auto generate = driver.find("文書生成");
  ASSERT_TRUE(generate);
  driver.move_mouse(generate->rect.GetCenter());
  driver.frame();
  driver.keyboard_focus(false);
  driver.frame();
  driver.keyboard_focus(true);
  driver.frame();
  driver.mouse_button(SDL_BUTTON_LEFT, true);
  driver.mouse_button(SDL_BUTTON_LEFT, false);
  driver.frames(3);
  EXPECT_EQ(app.composed_text, "plot");
}

struct OpenedWindowCase {
  const char* name;
  const char* opener;  // clicked with `button` to open the window
  Uint8 button;
  const char* entry;       // then clicked with the primary button
  std::string text_after;  // of the first plot
};

// Where `entry` shows once a click on `opener` opened its window, in a program of its own: in the
// program under test, the window must never have been shown before the click.
std::optional<ImVec2> entry_position(const OpenedWindowCase& c) {
  EditorApp app;
  app.plots = {{0, "plot"}};
  FrameDriver driver(app);
  driver.frame();
  if (!driver.click(c.opener, c.button)) return std::nullopt;
  driver.frame();
  const auto entry = driver.find(c.entry);
  if (!entry) return std::nullopt;
  return entry->rect.GetCenter();
}

// The toolkit lays a window out hidden in the first frame it shows it, so a press read in the
// next frame would go to what lies under it. A click that follows at once the one that opened the
// window, in the same batch or in the next, must reach the window all the same.
TEST(FrameCycle, ClickRightAfterTheClickThatOpenedAWindowReachesThatWindow) {
  const OpenedWindowCase cases[] = {
      {"新規作成 after the click on ファイル", "ファイル", SDL_BUTTON_LEFT, "新規作成", ""},
      {"貼り付け after the secondary click on a plot field", "##plot_field_0", SDL_BUTTON_RIGHT,
       "貼り付け (Ctrl+V)", "Xplot"},
  };
  for (const auto& c : cases) {
    const auto entry = entry_position(c);
    ASSERT_TRUE(entry) << c.name;
    for (const bool same_batch : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (same_batch ? ", in one batch" : ", in the next batch"));
      EditorApp app;
      app.plots = {{0, "plot"}};
      FrameDriver driver(app);
      driver.frame();
      testing::FakeClipboard clipboard{"X"};
      clipboard.attach();
      ASSERT_TRUE(driver.queue_quick_click(c.opener, c.button));
      if (!same_batch) driver.frame();
      driver.move_mouse(*entry);
      driver.mouse_button(SDL_BUTTON_LEFT, true);
      driver.mouse_button(SDL_BUTTON_LEFT, false);
      driver.frame();
      EXPECT_EQ(app.plots[0].text, c.text_after);
      driver.frame();
      EXPECT_FALSE(driver.find(c.entry)) << "the window is still open";
    }
  }
}

// A chord as automation and macro tools send it, all in one batch unless said otherwise.
enum class Chord {
  KeyReleasedFirst,      // Ctrl down, key down, key up, Ctrl up
  CtrlReleasedFirst,     // Ctrl down, key down, Ctrl up, key up (xdotool's order)
  CtrlDownABatchBefore,  // Ctrl down; then key down, Ctrl up, key up
};

void queue_chord(FrameDriver& driver, Chord chord, SDL_Keycode key) {
  driver.key_down(SDLK_LCTRL, KMOD_LCTRL);
  if (chord == Chord::CtrlDownABatchBefore) driver.frame();
  driver.key_down(key, KMOD_LCTRL);
  if (chord == Chord::KeyReleasedFirst) {
    driver.key_up(key, KMOD_LCTRL);
    driver.key_up(SDLK_LCTRL, KMOD_NONE);
  } else {
    driver.key_up(SDLK_LCTRL, KMOD_NONE);
    driver.key_up(key, KMOD_NONE);
  }
}

struct ChordField {
  const char* label;
  std::string EditorApp::*text;
};

TEST(FrameCycle, CtrlChordsInOneBatchReachEveryKindOfField) {
  const ChordField fields[] = {
      {"##plot_field_0", nullptr},
      {"##output_field", &EditorApp::composed_text},
      {"##search_text", &EditorApp::search_text},
  };
  const std::pair<Chord, const char*> chords[] = {
      {Chord::KeyReleasedFirst, "key released first"},
      {Chord::CtrlReleasedFirst, "Ctrl released first"},
      {Chord::CtrlDownABatchBefore, "Ctrl down a batch before"},
  };
  for (const ChordField& field : fields) {
    for (const auto& [chord, order] : chords) {
      SCOPED_TRACE(std::string(field.label) + ", " + order);
      EditorApp app;
      app.plots = {{0, "起承"}};
      app.composed_text = "起承";
      app.search_text = "起承";
      app.show_search_window = true;
      const auto text = [&]() -> const std::string& {
        return field.text ? app.*field.text : app.plots[0].text;
      };
      FrameDriver driver(app);
      driver.frames(2);  // a window that appears is sized in its first frame
      testing::FakeClipboard clipboard;
      clipboard.attach();
      ASSERT_TRUE(driver.click(field.label));

      queue_chord(driver, chord, SDLK_a);
      driver.frame();
      queue_chord(driver, chord, SDLK_c);
      driver.frame();
      EXPECT_EQ(clipboard.contents, "起承");

      clipboard.contents = "転";
      queue_chord(driver, chord, SDLK_a);
      driver.frame();
      queue_chord(driver, chord, SDLK_v);
      driver.frame();
      EXPECT_EQ(text(), "転");
    }
  }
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
