// The session's end on Windows, heard by wrapping the window's procedure: Windows sends
// WM_QUERYENDSESSION and WM_ENDSESSION straight to the procedure, while SDL's message hook sees
// only the messages that are posted. A WM_ENDSESSION with a non-zero wParam says that the session
// ends, and the program may be ended as soon as the procedure returns.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <SDL_syswm.h>  // the window's handle
#include <windows.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <utility>

#include "platform/session_end.hpp"

namespace qm {

struct SessionEndWatch::Hook {
  static constexpr const wchar_t* PROPERTY = L"Quillmere.SessionEndWatch";

  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    const auto* hook = static_cast<const Hook*>(GetPropW(hwnd, PROPERTY));
    if (message == WM_ENDSESSION && wparam != 0) {
      // Nothing may unwind through the system's frames.
      try {
        hook->on_session_end();
      } catch (const std::exception& failure) {
        std::fprintf(stderr, "Session end error: %s\n", failure.what());
      }
    }
    return CallWindowProcW(hook->previous, hwnd, message, wparam, lparam);
  }

  const std::function<void()>& on_session_end;
  HWND hwnd = nullptr;
  WNDPROC previous = nullptr;
};

SessionEndWatch::SessionEndWatch(SDL_Window* window, const std::function<void()>& on_session_end) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!on_session_end || !SDL_GetWindowWMInfo(window, &info)) return;
  auto hook = std::make_unique<Hook>(Hook{.on_session_end = on_session_end});
  if (!SetPropW(info.info.win.window, Hook::PROPERTY, hook.get())) return;
  hook->hwnd = info.info.win.window;
  hook->previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(hook->hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Hook::procedure)));
  if (hook->previous == nullptr) {
    RemovePropW(hook->hwnd, Hook::PROPERTY);
    return;
  }
  hook_ = std::move(hook);
}

SessionEndWatch::~SessionEndWatch() {
  if (!hook_) return;
  SetWindowLongPtrW(hook_->hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(hook_->previous));
  RemovePropW(hook_->hwnd, Hook::PROPERTY);
}

}  // namespace qm
