// The window's picture drawn region by region against the same frames drawn whole, pixel for
// pixel, on an OpenGL context of SDL's offscreen driver (Mesa's software renderer here).
#include "platform/kept_picture.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "imgui_impl_opengl3.h"
#include "imgui_internal.h"
#include "support/frame_driver.hpp"

namespace qm {
namespace {

using testing::FrameDriver;

const ImVec4 BACKGROUND(0.125f, 0.141f, 0.165f, 1.0f);
// A colour no frame draws, as pixels_of reads it: R, G, B, A bytes on a little-endian machine.
constexpr std::uint32_t FILL = 0xFFFF00FFu;

template <typename F>
F gl_function(const char* name) {
  return reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
}

// An OpenGL 3.3 core context with no window on any screen. Its window's framebuffer (0) is
// `width` × `height` pixels of 8 bits a colour, as a window's on a desktop.
class OffscreenContext {
 public:
  explicit OffscreenContext(int width = 64, int height = 64) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    for (const SDL_GLattr colour : {SDL_GL_RED_SIZE, SDL_GL_GREEN_SIZE, SDL_GL_BLUE_SIZE})
      SDL_GL_SetAttribute(colour, 8);
    window_ = SDL_CreateWindow("", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window_ != nullptr) context_ = SDL_GL_CreateContext(window_);
  }
  ~OffscreenContext() {
    if (context_ != nullptr) SDL_GL_DeleteContext(context_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_Quit();
  }
  OffscreenContext(const OffscreenContext&) = delete;
  OffscreenContext& operator=(const OffscreenContext&) = delete;

  bool ready() const { return context_ != nullptr; }

 private:
  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
};

// Stands for the window's back buffer: it keeps what it was given, as it does while regions are
// shown without a swap.
class BackBuffer {
 public:
  BackBuffer() {
    gen_framebuffers_(1, &framebuffer_);
    gen_renderbuffers_(1, &colour_);
  }
  ~BackBuffer() {
    gl_function<PFNGLDELETEFRAMEBUFFERSPROC>("glDeleteFramebuffers")(1, &framebuffer_);
    gl_function<PFNGLDELETERENDERBUFFERSPROC>("glDeleteRenderbuffers")(1, &colour_);
  }
  BackBuffer(const BackBuffer&) = delete;
  BackBuffer& operator=(const BackBuffer&) = delete;

  // New storage, holding nothing in particular, when the size changed.
  void fit(int width, int height) {
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    gl_function<PFNGLBINDRENDERBUFFERPROC>("glBindRenderbuffer")(GL_RENDERBUFFER, colour_);
    gl_function<PFNGLRENDERBUFFERSTORAGEPROC>("glRenderbufferStorage")(GL_RENDERBUFFER, GL_RGBA8,
                                                                       width, height);
    bind_(GL_FRAMEBUFFER, framebuffer_);
    gl_function<PFNGLFRAMEBUFFERRENDERBUFFERPROC>("glFramebufferRenderbuffer")(
        GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
    // Something no frame draws, so that a region left out shows.
    glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    bind_(GL_FRAMEBUFFER, 0);
  }

  unsigned framebuffer() const { return framebuffer_; }

 private:
  PFNGLGENFRAMEBUFFERSPROC gen_framebuffers_ =
      gl_function<PFNGLGENFRAMEBUFFERSPROC>("glGenFramebuffers");
  PFNGLGENRENDERBUFFERSPROC gen_renderbuffers_ =
      gl_function<PFNGLGENRENDERBUFFERSPROC>("glGenRenderbuffers");
  PFNGLBINDFRAMEBUFFERPROC bind_ = gl_function<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer");
  unsigned framebuffer_ = 0;
  unsigned colour_ = 0;
  int width_ = 0;
  int height_ = 0;
};

std::vector<std::uint32_t> pixels_of(unsigned framebuffer, int width, int height) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) *
                                    static_cast<std::size_t>(height));
  const auto bind = gl_function<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer");
  bind(GL_READ_FRAMEBUFFER, framebuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  bind(GL_READ_FRAMEBUFFER, 0);
  return pixels;
}

// Whether two pixels' channels differ by more than `tolerance` steps.
bool differ(std::uint32_t a, std::uint32_t b, int tolerance) {
  for (int shift = 0; shift < 32; shift += 8) {
    const int step_a = static_cast<int>((a >> shift) & 0xFFu);
    const int step_b = static_cast<int>((b >> shift) & 0xFFu);
    if (std::abs(step_a - step_b) > tolerance) return true;
  }
  return false;
}

// Where two pictures differ, each channel by more than `tolerance` steps: how many pixels, and the
// first from the bottom left.
std::string difference(const std::vector<std::uint32_t>& expected,
                       const std::vector<std::uint32_t>& actual, int width, int tolerance = 0) {
  std::size_t count = 0;
  std::size_t first = 0;
  for (std::size_t i = 0; i < expected.size(); ++i)
    if (differ(expected[i], actual[i], tolerance) && count++ == 0) first = i;
  if (count == 0) return {};
  const std::size_t w = static_cast<std::size_t>(width);
  return std::to_string(count) + " pixels differ, the first at x " + std::to_string(first % w) +
         ", " + std::to_string(first / w) + " rows up";
}

// Each frame, drawn into the kept picture as the window does, with only its changed regions
// given to the back buffer, and drawn whole into a second picture; every frame's three pictures
// are compared.
class Comparison {
 public:
  void step(std::string name) { step_ = std::move(name); }

  void draw(ImDrawData& draw_data) {
    const Damage damage = kept_.draw(draw_data, BACKGROUND);
    back_buffer_.fit(kept_.width(), kept_.height());
    kept_.copy_to(back_buffer_.framebuffer(), damage.regions);
    reference_.forget();
    reference_.draw(draw_data, BACKGROUND);
    ++frame_;

    long long area = 0;
    for (const PixelRect& r : damage.regions) area += static_cast<long long>(r.width) * r.height;
    const double share =
        static_cast<double>(area) / (static_cast<double>(kept_.width()) * kept_.height());
    double& most = largest_share_[step_];
    most = std::max(most, share);

    const int width = kept_.width();
    const int height = kept_.height();
    const auto expected = pixels_of(reference_.framebuffer(), width, height);
    const std::string where = step_ + ", frame " + std::to_string(frame_) + ": ";
    if (auto kept = difference(expected, pixels_of(kept_.framebuffer(), width, height), width);
        !kept.empty())
      faults_.push_back(where + "kept picture: " + kept);
    if (auto shown =
            difference(expected, pixels_of(back_buffer_.framebuffer(), width, height), width);
        !shown.empty())
      faults_.push_back(where + "back buffer: " + shown);
  }

  const std::vector<std::string>& faults() const { return faults_; }
  // The largest share of the window that one frame of the step redrew.
  double largest_share(const std::string& name) const { return largest_share_.at(name); }
  int frames() const { return frame_; }

 private:
  KeptPicture kept_;
  KeptPicture reference_;
  BackBuffer back_buffer_;
  std::string step_ = "start";
  int frame_ = 0;
  std::map<std::string, double> largest_share_;
  std::vector<std::string> faults_;
};

std::string long_output() {
  std::string text;
  for (int line = 0; line < 200; ++line)
    text += "第" + std::to_string(line) + "段落。吾輩は猫である。名前はまだ無い。\n";
  return text;
}

ImVec2 window_title(const char* name) {
  const ImGuiWindow* window = ImGui::FindWindowByName(name);
  return window ? ImVec2(window->Pos.x + 60.0f, window->Pos.y + 8.0f) : ImVec2(-1.0f, -1.0f);
}

void drag(FrameDriver& driver, ImVec2 from, ImVec2 by) {
  driver.move_mouse(from);
  driver.frame_and_settle();
  driver.mouse_button(SDL_BUTTON_LEFT, true);
  driver.frame_and_settle();
  for (int i = 1; i <= 4; ++i) {
    driver.move_mouse(ImVec2(from.x + by.x * static_cast<float>(i) / 4.0f,
                             from.y + by.y * static_cast<float>(i) / 4.0f));
    driver.frame_and_settle();
  }
  driver.mouse_button(SDL_BUTTON_LEFT, false);
  driver.frame_and_settle();
}

TEST(KeptPicture, RegionByRegionEveryFrameEqualsTheWholeDrawing) {
  OffscreenContext gl;
  ASSERT_TRUE(gl.ready()) << "no OpenGL 3.3 context from SDL's offscreen driver: "
                          << SDL_GetError();
  EditorApp app;
  app.plots = {{0, "起こり"}, {1, "承けて"}, {2, "転じて"}};
  set_text(app, app.composed_text, app.composed_version, long_output());
  FrameDriver driver(app);
  driver.fonts().install(FontChoice::YuGothic);
  ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 330 core"));
  ImGui_ImplOpenGL3_NewFrame();  // makes its shaders and buffers
  {
    Comparison comparison;
    driver.draw_with([&](ImDrawData& draw_data) { comparison.draw(draw_data); });
    driver.frame_and_settle();

    comparison.step("typing into a plot");
    ASSERT_TRUE(driver.click("##plot_field_0"));
    for (const char* typed : {"a", "漢", "字", " ", "x"}) {
      driver.type(typed);
      driver.frame_and_settle();
    }
    comparison.step("the caret blinking");
    for (int i = 0; i < 70; ++i) driver.frame();
    comparison.step("a composition");
    driver.compose("かんじ", -1, 3);
    driver.frame_and_settle();
    driver.commit("感じ");
    driver.frame_and_settle();

    comparison.step("scrolling the output");
    const auto output = driver.find("##output_field");
    ASSERT_TRUE(output);
    // The field's rectangle holds all of its rows; its top is in sight.
    driver.move_mouse(ImVec2(output->rect.GetCenter().x, output->rect.Min.y + 100.0f));
    driver.frame_and_settle();
    for (const float notches : {-3.0f, -3.0f, -1.0f, 2.0f}) {
      driver.wheel(notches);
      driver.frame_and_settle();
    }

    comparison.step("a menu opening and closing");
    ASSERT_TRUE(driver.click("ファイル"));
    driver.frame_and_settle();
    driver.click_at(ImVec2(700.0f, 740.0f));
    driver.frame_and_settle();

    comparison.step("a window moving over the fields");
    driver.tap(SDLK_f, KMOD_LCTRL);
    driver.frame_and_settle();
    const ImVec2 title = window_title("文字列検索###search_window");
    ASSERT_GE(title.x, 0.0f) << "no search window";
    drag(driver, title, ImVec2(260.0f, 180.0f));
    drag(driver, ImVec2(title.x + 260.0f, title.y + 180.0f), ImVec2(400.0f, -100.0f));

    comparison.step("a resize");
    driver.resize(ImVec2(1100.0f, 680.0f));
    driver.frame_and_settle();
    ASSERT_TRUE(driver.click("##plot_field_1"));
    driver.type("終");
    driver.frame_and_settle();

    EXPECT_GT(comparison.frames(), 100);
    for (const std::string& fault : comparison.faults()) ADD_FAILURE() << fault;
    // What makes it worth it: a keystroke redraws a row and the counts, a blink the caret.
    EXPECT_LT(comparison.largest_share("the caret blinking"), 0.002);
    EXPECT_LT(comparison.largest_share("typing into a plot"), 0.10);
    EXPECT_LT(comparison.largest_share("scrolling the output"), 0.60);
    driver.draw_with(nullptr);
  }
  ImGui_ImplOpenGL3_Shutdown();
}

// Fills the window's framebuffer with FILL.
void fill_window() {
  gl_function<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer")(GL_FRAMEBUFFER, 0);
  glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

// Draws each frame as the window does, into a picture and, when that is kept, all of it copied to
// the window's framebuffer (as when frames are shown with a swap), and compares the window's
// framebuffer with the same frame drawn whole into a second picture. The window's framebuffer is
// filled with FILL before each frame, so that a frame that does not reach it shows.
class WindowCheck {
 public:
  explicit WindowCheck(int largest_side) : picture_(largest_side) {}

  void draw(ImDrawData& draw_data) {
    fill_window();
    const Damage damage = picture_.draw(draw_data, BACKGROUND);
    const int width = picture_.width();
    const int height = picture_.height();
    const std::string where = std::to_string(width) + " × " + std::to_string(height) + ", " +
                              (picture_.kept() ? "kept" : "not kept") + ": ";
    if (picture_.kept()) {
      const PixelRect all{0, 0, width, height};
      picture_.copy_to(0, {&all, 1});
    } else if (!damage.whole || damage.regions != std::vector{PixelRect{0, 0, width, height}}) {
      faults_.push_back(where + "a frame drawn straight to the window must be drawn whole");
    }
    if (const GLenum error = glGetError(); error != GL_NO_ERROR)
      faults_.push_back(where + "OpenGL error " + std::to_string(error) + " left behind");
    last_kept_ = picture_.kept();

    reference_.forget();
    reference_.draw(draw_data, BACKGROUND);
    // Mesa's software renderer rounds some blended pixels one step apart in the window's own
    // framebuffer and in one of ours; a frame that missed the window, or part of it, is far off.
    const int tolerance = picture_.kept() ? 0 : 1;
    if (auto shown = difference(pixels_of(reference_.framebuffer(), width, height),
                                pixels_of(0, width, height), width, tolerance);
        !shown.empty())
      faults_.push_back(where + "window: " + shown);
  }

  bool kept() const { return last_kept_; }
  // What went wrong since the last call.
  std::vector<std::string> take_faults() { return std::exchange(faults_, {}); }

 private:
  KeptPicture picture_;
  KeptPicture reference_;
  bool last_kept_ = false;
  std::vector<std::string> faults_;
};

// Sets up the toolkit's renderer on the current context for a test's frames.
class Renderer {
 public:
  Renderer() : ready_(ImGui_ImplOpenGL3_Init("#version 330 core")) {
    if (ready_) ImGui_ImplOpenGL3_NewFrame();  // makes its shaders and buffers
  }
  ~Renderer() {
    if (ready_) ImGui_ImplOpenGL3_Shutdown();
  }
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;
  bool ready() const { return ready_; }

 private:
  bool ready_;
};

// A window larger than the picture may be: each frame reaches the window whole, and a size that
// fits is kept again.
TEST(KeptPicture, DrawsWholeFramesToTheWindowWhileNoPictureCanBeKept) {
  constexpr int LARGEST_SIDE = 500;
  OffscreenContext gl(640, 520);
  ASSERT_TRUE(gl.ready()) << "no OpenGL 3.3 context from SDL's offscreen driver: "
                          << SDL_GetError();
  EditorApp app;
  app.plots = {{0, "起こり"}, {1, "承けて"}};
  FrameDriver driver(app, ImVec2(640.0f, 400.0f));
  driver.fonts().install(FontChoice::YuGothic);
  const Renderer renderer;
  ASSERT_TRUE(renderer.ready());
  WindowCheck window(LARGEST_SIDE);
  driver.draw_with([&](ImDrawData& draw_data) { window.draw(draw_data); });

  const struct {
    std::string name;
    ImVec2 size;
    bool kept;
    bool typing = false;  // a character typed into a plot, so that the frames change
  } steps[] = {
      {"too wide", {640.0f, 400.0f}, false},
      {"typing while too wide", {640.0f, 400.0f}, false, true},
      {"a size that fits", {480.0f, 360.0f}, true},
      {"too tall", {480.0f, 520.0f}, false},
      {"the largest side on both sides", {500.0f, 500.0f}, true},
      {"typing while kept", {500.0f, 500.0f}, true, true},
      {"one pixel too wide", {501.0f, 500.0f}, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    driver.resize(step.size);
    if (step.typing) {
      ASSERT_TRUE(driver.click("##plot_field_0"));
      driver.type("終");
    }
    driver.frame_and_settle();
    EXPECT_EQ(window.kept(), step.kept);
    for (const std::string& fault : window.take_faults()) ADD_FAILURE() << fault;
  }
  driver.draw_with(nullptr);
}

// A window wider than the driver allows, refused by the check before asking or by the driver
// itself when asked (an error rather than storage): frames reach the window, and no error is left
// for the next OpenGL call to report.
TEST(KeptPicture, FallsBackWhereTheDriverCannotKeepThePicture) {
  OffscreenContext gl(320, 64);
  ASSERT_TRUE(gl.ready()) << "no OpenGL 3.3 context from SDL's offscreen driver: "
                          << SDL_GetError();
  GLint driver_limit = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &driver_limit);
  ASSERT_GT(driver_limit, 320);
  EditorApp app;
  FrameDriver driver(app, ImVec2(320.0f, 64.0f));
  driver.fonts().install(FontChoice::YuGothic);
  const Renderer renderer;
  ASSERT_TRUE(renderer.ready());

  const std::pair<std::string, int> limits[] = {
      {"the driver's limit, checked first", 0},
      {"no limit of its own: the driver refuses", std::numeric_limits<int>::max()},
  };
  for (const auto& [name, largest_side] : limits) {
    SCOPED_TRACE(name);
    KeptPicture picture(largest_side);
    std::vector<std::uint32_t> shown;
    bool kept = true;
    GLenum error = GL_NO_ERROR;
    driver.draw_with([&](ImDrawData& draw_data) {
      fill_window();
      picture.draw(draw_data, BACKGROUND);
      const PixelRect all{0, 0, picture.width(), picture.height()};
      picture.copy_to(0, {&all, 1});
      kept = picture.kept();
      error = glGetError();
      shown = pixels_of(0, 320, 64);
    });
    // Storage of a size that fits first: a driver that refuses the next size keeps it, and the
    // framebuffer stays complete.
    const struct {
      float width;
      bool kept;
    } sizes[] = {{320.0f, true}, {static_cast<float>(driver_limit) + 1.0f, false}, {320.0f, true}};
    for (const auto& size : sizes) {
      SCOPED_TRACE(size.width);
      driver.resize(ImVec2(size.width, 64.0f));
      driver.frame();
      EXPECT_EQ(kept, size.kept);
      EXPECT_EQ(error, GLenum{GL_NO_ERROR});
      EXPECT_EQ(std::count(shown.begin(), shown.end(), FILL), 0) << "the frame missed the window";
    }
    driver.draw_with(nullptr);
  }
}

}  // namespace
}  // namespace qm
