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

struct SdlSession {
  ~SdlSession() { SDL_Quit(); }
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
  ImGuiContext* context = ImGui::CreateContext();
  bool gl_backend = false;
  ~ToolkitContext() {
    if (gl_backend) ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(context);
  }
};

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
  // Ctrl+C and SIGTERM keep their usual meaning; only the window's own close request is guarded.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_APP_NAME, options.title.c_str());
  SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
  // The text fields draw the text being composed themselves, inline at the caret.
  SDL_SetHint(SDL_HINT_IME_INTERNAL_EDITING, "0");
  // Where the system scales per monitor (Windows), SDL then reports the display's own pixels and
  // its effective DPI, as X11 always does; SDL's own scaling of window coordinates stays off.
  SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) return std::unexpected(sdl_error("SDL_Init"));
  SdlSession sdl;
  // Without a display SDL falls back to drivers that show nothing, which would leave an
  // invisible program running.
  const std::string_view driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if (driver == "offscreen" || driver == "dummy")
    return std::unexpected(
        "no display to open the window on (SDL video driver: " + std::string(driver) + ")");

  // The window works in the display's pixels, and the sizes the program gives are logical
  // ones: both the window's sizes and the toolkit's style are multiplied by the scale.
  const float scale = find_display_scale(0);
  const WindowSizes sizes = window_sizes(screen_size(0), scale, options.screen_fraction,
                                         {options.min_width, options.min_height});

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

  std::unique_ptr<SDL_Window, WindowDeleter> window(SDL_CreateWindow(
      options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, sizes.initial.width,
      sizes.initial.height, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
  if (!window) return std::unexpected(sdl_error("SDL_CreateWindow"));
  SDL_SetWindowMinimumSize(window.get(), sizes.minimum.width, sizes.minimum.height);
  if (options.icon) set_icon(window.get(), *options.icon);

  GlContext gl{SDL_GL_CreateContext(window.get())};
  if (!gl.context) return std::unexpected(sdl_error("SDL_GL_CreateContext"));
  SDL_GL_MakeCurrent(window.get(), gl.context);
  SDL_GL_SetSwapInterval(1);

  ToolkitContext toolkit;
  // The toolkit's platform side over SDL is the program's own (sdl_backend.hpp).
  const ClipboardBridge clipboard(ImGui::GetPlatformIO());
  toolkit.gl_backend = ImGui_ImplOpenGL3_Init("#version 330 core");
  if (!toolkit.gl_backend)
    return std::unexpected(std::string("the toolkit's OpenGL backend failed"));
  // The toolkit's own measure of the scale: it multiplies every font size by it, so that text is
  // rasterised at the size it shows at, and the program's style and sizes follow it.
  ImGui::GetStyle().FontScaleDpi = scale;
  // SDL starts text input on its own; it stays off until a text field takes the keyboard.
  TextInputSwitch text_input;

  PlatformFrame platform_frame(window.get());
  if (callbacks.on_created) callbacks.on_created();
  const Uint32 wake_event = SDL_RegisterEvents(1);
  if (wake_event != static_cast<Uint32>(-1)) g_wake_event.store(wake_event);
  struct WakeEnd {
    ~WakeEnd() { g_wake_event.store(0); }
  } wake_end;
  const SessionEndWatch session_end_watch(window.get(), callbacks.on_session_end);

  const ImVec4 background = ImGui::ColorConvertU32ToFloat4(options.background);
  std::optional<KeptPicture> picture;
  try {
    picture.emplace();
  } catch (const std::runtime_error& error) {
    return std::unexpected(std::string(error.what()));
  }
  const Presenter presenter(window.get());
  SdlInputTranslator translator;
  CloseStep close;
  FrameInput input;  // arrived and not yet taken by a frame
  FramePacer pacer;
  bool frame_due = true;   // the first frame, then whatever the pacer asks for
  int wake_after_ms = -1;  // what the last frame asked for
  // The fingerprint of the picture on screen, while the window still shows it: not at the
  // start, nor after its contents were lost or resized.
  std::uint64_t on_screen = 0;
  bool showing = false;
  bool started = false;  // a frame was drawn
  while (true) {
    close.begin_frame(input);

    const int timeout = (frame_due || input.close_requested) ? 0 : wake_after_ms;
    SDL_Event event;
    bool woke_by_event = false;
    if (SDL_WaitEventTimeout(&event, timeout)) {
      do {
        woke_by_event = true;
        if (event.type == SDL_WINDOWEVENT) {
          if (event.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED)
            follow_display(window.get(), event.window.data1, options);
          if (loses_picture(event.window.event)) {
            showing = false;
            picture->forget();
          }
        }
        translator.translate(event, input);
        if (event.type == SDL_TEXTEDITING_EXT) SDL_free(event.editExt.text);
      } while (SDL_PollEvent(&event));
    }
    const bool wake_due = !woke_by_event && timeout == wake_after_ms && wake_after_ms >= 0;
    if (!frame_due && !woke_by_event && !wake_due && !input.close_requested) continue;

    ImGui_ImplOpenGL3_NewFrame();
    platform_frame.begin(ImGui::GetIO());
    FrameOutput output;
    callbacks.on_frame(input, output);
    // Right after the frame in which a field became active, so that keys typed next arrive as
    // text.
    text_input.update(output);
    wake_after_ms = output.wake_after_ms;

    // A frame that draws what is on screen already is neither rendered nor shown.
    ImDrawData& draw_data = *ImGui::GetDrawData();
    const std::optional<std::uint64_t> fingerprint = draw_data_fingerprint(draw_data);
    if (!fingerprint || !showing || *fingerprint != on_screen) {
      const Damage damage = picture->draw(draw_data, background);
      if (!damage.regions.empty()) {
        if (presenter.shows_regions()) {
          picture->copy_to(0, damage.regions);
          presenter.show_regions(damage.regions, picture->height());
        } else {
          // After a swap the back buffer holds nothing worth keeping: it gets all of the picture.
          const PixelRect all{0, 0, picture->width(), picture->height()};
          picture->copy_to(0, {&all, 1});
          presenter.show_whole();
        }
      }
      on_screen = fingerprint.value_or(0);
      showing = fingerprint.has_value();
      if (!started) release_start_up_memory();
      started = true;
    }

    if (close.end_frame(output)) break;
    frame_due = pacer.another_frame_due(output, fingerprint);
  }
  return {};
}

}  // namespace qm
