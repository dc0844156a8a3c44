#include "platform/window.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "imgui.h"
#include "imgui_impl_opengl3.h"
#include "platform/display_scale.hpp"
#include "platform/frame_pacing.hpp"
#include "platform/kept_picture.hpp"
#include "platform/presenter.hpp"
#include "platform/sdl_backend.hpp"
#include "platform/sdl_input.hpp"
#include "platform/session_end.hpp"

namespace qm {
namespace {

// The event that wake_main_window sends; 0 while no window runs.
std::atomic<Uint32> g_wake_event{0};

// Used when the display cannot be asked for its size.
constexpr int FALLBACK_SCREEN_WIDTH = 1920;
constexpr int FALLBACK_SCREEN_HEIGHT = 1080;

std::string sdl_error(const char* what) { return std::string(what) + ": " + SDL_GetError(); }

// Window events after which the window's contents are no longer what was last drawn: shown
// again, uncovered, resized, or moved to another display.
bool loses_picture(Uint8 window_event) {
  switch (window_event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_DISPLAY_CHANGED: return true;
    default: return false;
  }
}

// The size of display `display_index` in its own pixels.
PixelSize screen_size(int display_index) {
  SDL_DisplayMode mode{};
  if (SDL_GetDesktopDisplayMode(display_index, &mode) == 0 && mode.w > 0 && mode.h > 0)
    return {mode.w, mode.h};
  return {FALLBACK_SCREEN_WIDTH, FALLBACK_SCREEN_HEIGHT};
}

// The window moved to display `display_index`. Where that display has another scale (Windows
// scales per monitor; X11 has one scale for the desktop), the toolkit takes it, so the next frame
// makes the style and rasterises the text at it, and the window keeps its logical size and
// minimum.
void follow_display(SDL_Window* window, int display_index, const WindowOptions& options) {
  ImGuiStyle& style = ImGui::GetStyle();
  const float from = style.FontScaleDpi;
  const float to = find_display_scale(display_index);
  if (to == from) return;
  style.FontScaleDpi = to;
  const PixelSize screen = screen_size(display_index);
  const WindowSizes sizes =
      window_sizes(screen, to, options.screen_fraction, {options.min_width, options.min_height});
  SDL_SetWindowMinimumSize(window, sizes.minimum.width, sizes.minimum.height);
  PixelSize current;
  SDL_GetWindowSize(window, &current.width, &current.height);
  const PixelSize resized = rescaled_window_size(current, from, to, sizes.minimum, screen);
  SDL_SetWindowSize(window, resized.width, resized.height);
}

// Once the first frame is drawn: the toolkit's shaders are built, so the GL driver's compiler and
// what it allocated for them can go (Mesa keeps several MB of GLSL built-ins otherwise), and the
// C library can hand the freed memory back to the system.
void release_start_up_memory() {
  using ReleaseShaderCompiler = void (*)();
  if (const auto release = reinterpret_cast<ReleaseShaderCompiler>(
          SDL_GL_GetProcAddress("glReleaseShaderCompiler")))
    release();
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void set_icon(SDL_Window* window, const RgbaImage& icon) {
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormatFrom(const_cast<unsigned char*>(icon.pixels.data()), icon.width,
                                         icon.height, 32, icon.width * 4, SDL_PIXELFORMAT_RGBA32);
  if (!surface) return;
  SDL_SetWindowIcon(window, surface);
  SDL_FreeSurface(surface);
}

// SDL from a successful SDL_Init on.
struct SdlSession {
  bool started = false;
  ~SdlSession() {
    if (started) SDL_Quit();
  }
};
struct WindowDeleter {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct GlContext {
  SDL_GLContext context = nullptr;
  ~GlContext() {
    if (context) SDL_GL_DeleteContext(context);
  }
};
struct ToolkitContext {
  ImGuiContext* context = nullptr;
  bool gl_backend = false;
  ~ToolkitContext() {
    if (gl_backend) ImGui_ImplOpenGL3_Shutdown();
    if (context) ImGui::DestroyContext(context);
  }
};

// The event that wake_main_window sends, registered for as long as this lives.
class WakeEvent {
 public:
  WakeEvent() {
    const Uint32 type = SDL_RegisterEvents(1);
    if (type != static_cast<Uint32>(-1)) g_wake_event.store(type);
  }
  ~WakeEvent() { g_wake_event.store(0); }
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;
};

// What the open window holds: made in this order by open_window, ended in the reverse one, so
// that the toolkit goes before the OpenGL context, the context before the window and the window
// before SDL.
struct OpenWindow {
  SdlSession sdl;
  std::unique_ptr<SDL_Window, WindowDeleter> window;
  GlContext gl;
  ToolkitContext toolkit;
  std::optional<ClipboardBridge> clipboard;
  std::optional<TextInputSwitch> text_input;
  std::optional<PlatformFrame> platform_frame;
  std::optional<WakeEvent> wake;
  std::optional<SessionEndWatch> session_end;
  std::optional<KeptPicture> picture;
  std::optional<Presenter> presenter;
};

// SDL with the program's hints. Fails without a display: SDL then falls back to drivers that
// show nothing, which would leave an invisible program running.
std::expected<void, std::string> start_sdl(SdlSession& sdl, const std::string& title) {
  // Ctrl+C and SIGTERM keep their usual meaning; only the window's own close request is guarded.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_APP_NAME, title.c_str());
  SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
  // The text fields draw the text being composed themselves, inline at the caret.
  SDL_SetHint(SDL_HINT_IME_INTERNAL_EDITING, "0");
  // Where the system scales per monitor (Windows), SDL then reports the display's own pixels and
  // its effective DPI, as X11 always does; SDL's own scaling of window coordinates stays off.
  SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) return std::unexpected(sdl_error("SDL_Init"));
  sdl.started = true;
  const std::string_view driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if (driver == "offscreen" || driver == "dummy")
    return std::unexpected(
        "no display to open the window on (SDL video driver: " + std::string(driver) + ")");
  return {};
}

// The window at its first and least sizes for the display's `scale`, with its icon, and its
// OpenGL 3.3 core context, current.
std::expected<void, std::string> make_window(OpenWindow& open, const WindowOptions& options,
                                             float scale) {
  const WindowSizes sizes = window_sizes(screen_size(0), scale, options.screen_fraction,
                                         {options.min_width, options.min_height});

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

  open.window.reset(SDL_CreateWindow(
      options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, sizes.initial.width,
      sizes.initial.height, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
  if (!open.window) return std::unexpected(sdl_error("SDL_CreateWindow"));
  SDL_SetWindowMinimumSize(open.window.get(), sizes.minimum.width, sizes.minimum.height);
  if (options.icon) set_icon(open.window.get(), *options.icon);

  open.gl.context = SDL_GL_CreateContext(open.window.get());
  if (!open.gl.context) return std::unexpected(sdl_error("SDL_GL_CreateContext"));
  SDL_GL_MakeCurrent(open.window.get(), open.gl.context);
  SDL_GL_SetSwapInterval(1);
  return {};
}

// The toolkit's context with its OpenGL renderer and its platform side over SDL
// (sdl_backend.hpp), at the display's `scale`.
std::expected<void, std::string> set_up_toolkit(OpenWindow& open, float scale) {
  open.toolkit.context = ImGui::CreateContext();
  open.toolkit.gl_backend = ImGui_ImplOpenGL3_Init("#version 330 core");
  if (!open.toolkit.gl_backend)
    return std::unexpected(std::string("the toolkit's OpenGL backend failed"));
  // The toolkit's own measure of the scale: it multiplies every font size by it, so that text is
  // rasterised at the size it shows at, and the program's style and sizes follow it.
  ImGui::GetStyle().FontScaleDpi = scale;
  open.clipboard.emplace(ImGui::GetPlatformIO());
  // SDL starts text input on its own; it stays off until a text field takes the keyboard.
  open.text_input.emplace();
  open.platform_frame.emplace(open.window.get());
  return {};
}

// The picture the frames draw into, and what shows it.
std::expected<void, std::string> make_picture(OpenWindow& open) {
  try {
    open.picture.emplace();
  } catch (const std::runtime_error& error) {
    return std::unexpected(std::string(error.what()));
  }
  open.presenter.emplace(open.window.get());
  return {};
}

std::expected<void, std::string> open_window(OpenWindow& open, const WindowOptions& options,
                                             const WindowCallbacks& callbacks) {
  if (auto started = start_sdl(open.sdl, options.title); !started) return started;
  // The window works in the display's pixels, and the sizes the program gives are logical
  // ones: both the window's sizes and the toolkit's style are multiplied by the scale.
  const float scale = find_display_scale(0);
  if (auto made = make_window(open, options, scale); !made) return made;
  if (auto set_up = set_up_toolkit(open, scale); !set_up) return set_up;
  if (callbacks.on_created) callbacks.on_created();
  open.wake.emplace();
  open.session_end.emplace(open.window.get(), callbacks.on_session_end);
  return make_picture(open);
}

// The open window's frames: each one waits for input, a wake-up or the pacer's call, runs the
// program's frame and shows it, unless the picture on screen is the same.
class FrameLoop {
 public:
  FrameLoop(OpenWindow& open, const WindowOptions& options, const WindowCallbacks& callbacks)
      : window_(open.window.get()),
        text_input_(*open.text_input),
        platform_frame_(*open.platform_frame),
        picture_(*open.picture),
        presenter_(*open.presenter),
        options_(options),
        callbacks_(callbacks),
        background_(ImGui::ColorConvertU32ToFloat4(options.background)) {}

  // Until a close goes through.
  void run() {
    while (true) {
      close_.begin_frame(input_);
      if (!wait_for_frame()) continue;
      const FrameOutput output = run_program_frame();
      const std::optional<std::uint64_t> fingerprint = draw_data_fingerprint(*ImGui::GetDrawData());
      show(fingerprint);
      if (close_.end_frame(output)) return;
      frame_due_ = pacer_.another_frame_due(output, fingerprint);
    }
  }

 private:
  // Waits for events, or until the time the last frame asked to be woken at, and takes what
  // came; whether a frame is to run now.
  bool wait_for_frame() {
    const int timeout = (frame_due_ || input_.close_requested) ? 0 : wake_after_ms_;
    const bool woke_by_event = take_events(timeout);
    const bool wake_due = !woke_by_event && timeout == wake_after_ms_ && wake_after_ms_ >= 0;
    return frame_due_ || woke_by_event || wake_due || input_.close_requested;
  }

  // Waits up to `timeout` ms (-1: for ever) for an event, then takes it and every one queued
  // behind it; whether any came.
  bool take_events(int timeout) {
    SDL_Event event;
    if (!SDL_WaitEventTimeout(&event, timeout)) return false;
    do {
      if (event.type == SDL_WINDOWEVENT) {
        if (event.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED)
          follow_display(window_, event.window.data1, options_);
        if (loses_picture(event.window.event)) {
          showing_ = false;
          picture_.forget();
        }
      }
      translator_.translate(event, input_);
      if (event.type == SDL_TEXTEDITING_EXT) SDL_free(event.editExt.text);
    } while (SDL_PollEvent(&event));
    return true;
  }

  FrameOutput run_program_frame() {
    ImGui_ImplOpenGL3_NewFrame();
    platform_frame_.begin(ImGui::GetIO());
    FrameOutput output;
    callbacks_.on_frame(input_, output);
    // Right after the frame in which a field became active, so that keys typed next arrive as
    // text.
    text_input_.update(output);
    wake_after_ms_ = output.wake_after_ms;
    return output;
  }

  // A frame that draws what is on screen already is neither rendered nor shown.
  void show(const std::optional<std::uint64_t>& fingerprint) {
    if (fingerprint && showing_ && *fingerprint == on_screen_) return;
    present(picture_.draw(*ImGui::GetDrawData(), background_));
    on_screen_ = fingerprint.value_or(0);
    showing_ = fingerprint.has_value();
    if (!started_) release_start_up_memory();
    started_ = true;
  }

  // Copies what changed in the picture to the window and shows it.
  void present(const Damage& damage) {
    if (damage.regions.empty()) return;
    if (!picture_.kept()) {
      // No picture could be kept at this size: the frame went whole into the back buffer.
      presenter_.show_whole();
    } else if (presenter_.shows_regions()) {
      picture_.copy_to(0, damage.regions);
      presenter_.show_regions(damage.regions, picture_.height());
    } else {
      // After a swap the back buffer holds nothing worth keeping: it gets all of the picture.
      const PixelRect all{0, 0, picture_.width(), picture_.height()};
      picture_.copy_to(0, {&all, 1});
      presenter_.show_whole();
    }
  }

  SDL_Window* window_;
  TextInputSwitch& text_input_;
  PlatformFrame& platform_frame_;
  KeptPicture& picture_;
  const Presenter& presenter_;
  const WindowOptions& options_;
  const WindowCallbacks& callbacks_;
  const ImVec4 background_;

  SdlInputTranslator translator_;
  CloseStep close_;
  FrameInput input_;  // arrived and not yet taken by a frame
  FramePacer pacer_;
  bool frame_due_ = true;   // the first frame, then whatever the pacer asks for
  int wake_after_ms_ = -1;  // what the last frame asked for
  // The fingerprint of the picture on screen, while the window still shows it: not at the
  // start, nor after its contents were lost or resized.
  std::uint64_t on_screen_ = 0;
  bool showing_ = false;
  bool started_ = false;  // a frame was drawn
};

}  // namespace

void wake_main_window() {
  const Uint32 type = g_wake_event.load();
  if (type == 0) return;
  SDL_Event event{};
  event.type = type;
  SDL_PushEvent(&event);
}

void before_modal_dialog() { SDL_CaptureMouse(SDL_FALSE); }

void recover_from_modal_dialog() {
  SDL_PumpEvents();
  SDL_FlushEvent(SDL_KEYDOWN);
  SDL_FlushEvent(SDL_MOUSEBUTTONDOWN);
  SDL_FlushEvent(SDL_MOUSEWHEEL);
  SDL_FlushEvent(SDL_TEXTINPUT);
  SDL_FlushEvent(SDL_TEXTEDITING);
  // Extended compositions own their text.
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_TEXTEDITING_EXT, SDL_TEXTEDITING_EXT) > 0)
    SDL_free(event.editExt.text);
  // Without this the window may get no keyboard focus back, and later keys arrive for no window.
  if (SDL_Window* window = SDL_GL_GetCurrentWindow()) {
    SDL_RaiseWindow(window);
    SDL_SetWindowInputFocus(window);
  }
}

std::expected<void, std::string> run_main_window(const WindowOptions& options,
                                                 const WindowCallbacks& callbacks) {
  OpenWindow open;
  if (auto opened = open_window(open, options, callbacks); !opened) return opened;
  FrameLoop(open, options, callbacks).run();
  return {};
}

}  // namespace qm
