/*
 * Looks for an X11 window whose current context is a GLX one and whose screen offers
 * GLX_MESA_copy_sub_buffer. Only then does it keep the display, the window and the copy function.
 * In any other case the function stays null and shows_regions() is false. show_regions hands each
 * rectangle to that function, with its rows flipped.
 */
#include "platform/presenter.hpp"

#include <SDL_syswm.h>

#include <algorithm>
#include <string_view>

namespace qm {
namespace {

using GetCurrentContext = void* (*)();
using QueryExtensionsString = const char* (*)(Display*, int);

bool has_extension(std::string_view list, std::string_view name) {
  while (!list.empty()) {
    // Walks the space-separated list one name at a time, and a name counts only when it matches
    // whole, not as a prefix of a longer one. When no space is left, end is the rest's size.
    const std::size_t end = std::min(list.find(' '), list.size());
    if (list.substr(0, end) == name) return true;
    // Capping end + 1 at the size empties the list after its last name instead of running past it.
    list.remove_prefix(std::min(end + 1, list.size()));
  }
  return false;
}

}  // namespace

Presenter::Presenter(SDL_Window* window) : window_(window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  // SDL makes its X11 contexts through GLX unless told to use EGL.
  const auto current_context =
      reinterpret_cast<GetCurrentContext>(SDL_GL_GetProcAddress("glXGetCurrentContext"));
  const auto query_extensions = reinterpret_cast<QueryExtensionsString>(
      SDL_GL_GetProcAddress("glXQueryExtensionsString"));
  if (current_context == nullptr || query_extensions == nullptr || current_context() == nullptr)
    return;
  Display* display = info.info.x11.display;
  const char* extensions = query_extensions(display, DefaultScreen(display));
  if (extensions == nullptr || !has_extension(extensions, "GLX_MESA_copy_sub_buffer")) return;
  display_ = display;
  drawable_ = info.info.x11.window;
  copy_sub_buffer_ =
      reinterpret_cast<CopySubBuffer>(SDL_GL_GetProcAddress("glXCopySubBufferMESA"));
}

// Flips the rows: a region at y 10 and 20 high, in a framebuffer 600 high, starts 570 rows from
// the bottom.
void Presenter::show_regions(std::span<const PixelRect> regions, int framebuffer_height) const {
  // GLX counts rows from the bottom.
  for (const PixelRect& region : regions)
    copy_sub_buffer_(display_, drawable_, region.x,
                     framebuffer_height - region.y - region.height, region.width,
                     region.height);
}

}  // namespace qm
