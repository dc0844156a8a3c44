#include "platform/window.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#ifdef _WIN32
#include <SDL_syswm.h>  // the window's handle; SDL_opengl.h has brought in windows.h
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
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
#include "platform/sdl_input.hpp"

namespace qm {
namespace {

// The event that wake_main_window sends; 0 while no window runs.
std::atomic<Uint32> g_wake_event{0};

#ifdef _WIN32
// Hears of the session's end for as long as it lives, by wrapping the window's procedure:
// Windows sends WM_QUERYENDSESSION and WM_ENDSESSION straight to the procedure, while SDL's message
// hook sees only the messages that are posted. A WM_ENDSESSION with a non-zero wParam says that
// the session ends, and the program may be ended as soon as the procedure returns.
class SessionEndWatch {
 public:
  SessionEndWatch(SDL_Window* window, const std::function<void()>& on_session_end)
      : on_session_end_(on_session_end) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!on_session_end_ || !SDL_GetWindowWMInfo(window, &info)) return;
    if (!SetPropW(info.info.win.window, PROPERTY, this)) return;
    hwnd_ = info.info.win.window;
    previous_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&procedure)));
    if (previous_ == nullptr) {
      RemovePropW(hwnd_, PROPERTY);
      hwnd_ = nullptr;
    }
  }
  ~SessionEndWatch() {
    if (hwnd_ == nullptr) return;
    SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
    RemovePropW(hwnd_, PROPERTY);
  }
  SessionEndWatch(const SessionEndWatch&) = delete;
  SessionEndWatch& operator=(const SessionEndWatch&) = delete;

 private:
  static constexpr const wchar_t* PROPERTY = L"Quillmere.SessionEndWatch";

  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    const auto* watch = static_cast<const SessionEndWatch*>(GetPropW(hwnd, PROPERTY));
    if (message == WM_ENDSESSION && wparam != 0) {
      // Nothing may unwind through the system's frames.
      try {
        watch->on_session_end_();
      } catch (const std::exception& failure) {
        std::fprintf(stderr, "Session end error: %s\n", failure.what());
      }
    }
    return CallWindowProcW(watch->previous_, hwnd, message, wparam, lparam);
  }

  const std::function<void()>& on_session_end_;
  HWND hwnd_ = nullptr;
  WNDPROC previous_ = nullptr;
};
#endif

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

// The system's clipboard for the toolkit. SDL hands out the clipboard's text as a copy of its
// own, held here until the next read.
class ClipboardBridge {
 public:
  explicit ClipboardBridge(ImGuiPlatformIO& platform) {
    platform.Platform_ClipboardUserData = this;
    platform.Platform_SetClipboardTextFn = [](ImGuiContext*, const char* text) {
      SDL_SetClipboardText(text);
    };
    platform.Platform_GetClipboardTextFn = [](ImGuiContext*) -> const char* {
      auto& self =
          *static_cast<ClipboardBridge*>(ImGui::GetPlatformIO().Platform_ClipboardUserData);
      self.text_.reset(SDL_GetClipboardText());
      return self.text_.get();
    };
  }

 private:
  struct SdlFree {
    void operator()(char* text) const { SDL_free(text); }
  };
  std::unique_ptr<char, SdlFree> text_;
};

// Text input, and with it the input method, is on only while a text field holds the keyboard.
// Otherwise an input method composes the keys typed anywhere in the window, invisibly, and
// swallows Space and Return.
class TextInputSwitch {
 public:
  TextInputSwitch() { SDL_StopTextInput(); }

  void update(const FrameOutput& output) {
    if (output.want_text_input != on_) {
      on_ = output.want_text_input;
      if (on_) {
        SDL_StartTextInput();
      } else {
        SDL_StopTextInput();
        caret_ = SDL_Rect{-1, -1, 0, 0};
      }
    }
    if (!on_) return;
    // The candidate window opens below this rectangle.
    SDL_Rect caret{static_cast<int>(output.caret_pos.x), static_cast<int>(output.caret_pos.y), 1,
                   std::max(static_cast<int>(output.caret_height), 1)};
    if (caret.x != caret_.x || caret.y != caret_.y || caret.h != caret_.h) {
      caret_ = caret;
      SDL_SetTextInputRect(&caret_);
    }
  }

 private:
  bool on_ = false;
  SDL_Rect caret_{-1, -1, 0, 0};
};

// What the toolkit needs from the window at the start of each frame: display size, time step and
// the pointer's shape. Input reaches the toolkit only through SdlInputTranslator. The backend's
// own new-frame step is not used: it also overwrites the pointer position with SDL's cached
// global pointer state, which misses pointer warps (automation, remote desktops).
class PlatformFrame {
 public:
  explicit PlatformFrame(SDL_Window* window) : window_(window) {}
  ~PlatformFrame() {
    for (SDL_Cursor* cursor : cursors_)
      if (cursor) SDL_FreeCursor(cursor);
  }
  PlatformFrame(const PlatformFrame&) = delete;
  PlatformFrame& operator=(const PlatformFrame&) = delete;

  void begin(ImGuiIO& io) {
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    if (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) width = height = 0;
    int pixels_wide = 0;
    int pixels_high = 0;
    SDL_GL_GetDrawableSize(window_, &pixels_wide, &pixels_high);
    io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
    if (width > 0 && height > 0)
      io.DisplayFramebufferScale =
          ImVec2(static_cast<float>(pixels_wide) / static_cast<float>(width),
                 static_cast<float>(pixels_high) / static_cast<float>(height));

    const Uint64 now = std::max(SDL_GetPerformanceCounter(), last_time_ + 1);
    io.DeltaTime = last_time_ > 0 ? static_cast<float>(static_cast<double>(now - last_time_) /
                                                       static_cast<double>(frequency_))
                                  : 1.0f / 60.0f;
    last_time_ = now;

    // A drag that leaves the window goes on reporting to it.
    const bool dragging = std::ranges::any_of(io.MouseDown, [](bool down) { return down; });
    SDL_CaptureMouse(dragging ? SDL_TRUE : SDL_FALSE);
    update_cursor();
  }

 private:
  // Made when first shown: a theme's cursors take milliseconds each to load, and most shapes
  // never show.
  SDL_Cursor* cursor_for(ImGuiMouseCursor shape) {
    constexpr std::array<SDL_SystemCursor, ImGuiMouseCursor_COUNT> SYSTEM_SHAPES = [] {
      std::array<SDL_SystemCursor, ImGuiMouseCursor_COUNT> shapes{};
      shapes[ImGuiMouseCursor_Arrow] = SDL_SYSTEM_CURSOR_ARROW;
      shapes[ImGuiMouseCursor_TextInput] = SDL_SYSTEM_CURSOR_IBEAM;
      shapes[ImGuiMouseCursor_ResizeAll] = SDL_SYSTEM_CURSOR_SIZEALL;
      shapes[ImGuiMouseCursor_ResizeNS] = SDL_SYSTEM_CURSOR_SIZENS;
      shapes[ImGuiMouseCursor_ResizeEW] = SDL_SYSTEM_CURSOR_SIZEWE;
      shapes[ImGuiMouseCursor_ResizeNESW] = SDL_SYSTEM_CURSOR_SIZENESW;
      shapes[ImGuiMouseCursor_ResizeNWSE] = SDL_SYSTEM_CURSOR_SIZENWSE;
      shapes[ImGuiMouseCursor_Hand] = SDL_SYSTEM_CURSOR_HAND;
      shapes[ImGuiMouseCursor_Wait] = SDL_SYSTEM_CURSOR_WAIT;
      shapes[ImGuiMouseCursor_Progress] = SDL_SYSTEM_CURSOR_WAITARROW;
      shapes[ImGuiMouseCursor_NotAllowed] = SDL_SYSTEM_CURSOR_NO;
      return shapes;
    }();
    if (shape < 0 || shape >= ImGuiMouseCursor_COUNT) shape = ImGuiMouseCursor_Arrow;
    const auto index = static_cast<std::size_t>(shape);
    if (cursors_[index] == nullptr) cursors_[index] = SDL_CreateSystemCursor(SYSTEM_SHAPES[index]);
    return cursors_[index];
  }

  void update_cursor() {
    const ImGuiMouseCursor shape = ImGui::GetMouseCursor();
    if (shape == ImGuiMouseCursor_None) {
      SDL_ShowCursor(SDL_FALSE);
      return;
    }
    SDL_Cursor* cursor = cursor_for(shape);
    if (cursor == nullptr) cursor = cursor_for(ImGuiMouseCursor_Arrow);
    if (cursor != shown_) SDL_SetCursor(cursor);
    shown_ = cursor;
    SDL_ShowCursor(SDL_TRUE);
  }

  SDL_Window* window_;
  std::array<SDL_Cursor*, ImGuiMouseCursor_COUNT> cursors_{};
  SDL_Cursor* shown_ = nullptr;
  const Uint64 frequency_ = SDL_GetPerformanceFrequency();
  Uint64 last_time_ = 0;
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
  // Of the toolkit's SDL2 backend only the key table is used: input goes through
  // SdlInputTranslator, the frame's sizes and the pointer's shape through PlatformFrame, the
  // input method's rectangle through TextInputSwitch.
  ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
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
#ifdef _WIN32
  const SessionEndWatch session_end_watch(window.get(), callbacks.on_session_end);
#endif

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
        if (!picture->kept()) {
          // No picture could be kept at this size: the frame went whole into the back buffer.
          presenter.show_whole();
        } else if (presenter.shows_regions()) {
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
