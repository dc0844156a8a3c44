#include "platform/kept_picture.hpp"

#include <SDL.h>
#include <SDL_opengl.h>

#include <stdexcept>

#include "imgui_impl_opengl3.h"

namespace qm {
namespace {

// OpenGL 3 functions beyond what the system's OpenGL library exports everywhere (Windows' stops
// at 1.1), looked up once in the current context.
struct FramebufferFunctions {
  PFNGLGENFRAMEBUFFERSPROC gen_framebuffers;
  PFNGLDELETEFRAMEBUFFERSPROC delete_framebuffers;
  PFNGLBINDFRAMEBUFFERPROC bind_framebuffer;
  PFNGLGENRENDERBUFFERSPROC gen_renderbuffers;
  PFNGLDELETERENDERBUFFERSPROC delete_renderbuffers;
  PFNGLBINDRENDERBUFFERPROC bind_renderbuffer;
  PFNGLRENDERBUFFERSTORAGEPROC renderbuffer_storage;
  PFNGLFRAMEBUFFERRENDERBUFFERPROC framebuffer_renderbuffer;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC check_framebuffer_status;
  PFNGLBLITFRAMEBUFFERPROC blit_framebuffer;
};

template <typename F>
F look_up(const char* name) {
  void* address = SDL_GL_GetProcAddress(name);
  if (address == nullptr) throw std::runtime_error(std::string("OpenGL lacks ") + name);
  return reinterpret_cast<F>(address);
}

const FramebufferFunctions& gl() {
  static const FramebufferFunctions functions{
      look_up<PFNGLGENFRAMEBUFFERSPROC>("glGenFramebuffers"),
      look_up<PFNGLDELETEFRAMEBUFFERSPROC>("glDeleteFramebuffers"),
      look_up<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer"),
      look_up<PFNGLGENRENDERBUFFERSPROC>("glGenRenderbuffers"),
      look_up<PFNGLDELETERENDERBUFFERSPROC>("glDeleteRenderbuffers"),
      look_up<PFNGLBINDRENDERBUFFERPROC>("glBindRenderbuffer"),
      look_up<PFNGLRENDERBUFFERSTORAGEPROC>("glRenderbufferStorage"),
      look_up<PFNGLFRAMEBUFFERRENDERBUFFERPROC>("glFramebufferRenderbuffer"),
      look_up<PFNGLCHECKFRAMEBUFFERSTATUSPROC>("glCheckFramebufferStatus"),
      look_up<PFNGLBLITFRAMEBUFFERPROC>("glBlitFramebuffer"),
  };
  return functions;
}

bool textures_waiting(const ImDrawData& draw_data) {
  if (draw_data.Textures != nullptr)
    for (const ImTextureData* texture : *draw_data.Textures)
      if (texture->Status != ImTextureStatus_OK && texture->Status != ImTextureStatus_Destroyed)
        return true;
  return false;
}

// Clears the errors that earlier calls left, so that the next glGetError speaks of what follows.
// A lost context may report itself on every call, hence the bound.
void clear_errors() {
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

// OpenGL counts rows from the bottom.
GLint upward_y(const PixelRect& region, int height) { return height - region.y - region.height; }

}  // namespace

KeptPicture::KeptPicture(int largest_side) : largest_side_(largest_side) {
  gl().gen_framebuffers(1, &framebuffer_);
  gl().gen_renderbuffers(1, &colour_);
  if (largest_side_ <= 0) glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest_side_);
}

KeptPicture::~KeptPicture() {
  gl().delete_framebuffers(1, &framebuffer_);
  gl().delete_renderbuffers(1, &colour_);
}

void KeptPicture::make_storage(int width, int height) {
  width_ = width;
  height_ = height;
  // New storage holds nothing yet.
  tracker_.forget();
  // A window that spans several screens can outgrow what an older driver allows. Asking for more
  // would only give an error; the storage of the last size goes all the same.
  const bool allowed = width <= largest_side_ && height <= largest_side_;
  clear_errors();
  gl().bind_renderbuffer(GL_RENDERBUFFER, colour_);
  gl().renderbuffer_storage(GL_RENDERBUFFER, GL_RGBA8, allowed ? width : 0, allowed ? height : 0);
  gl().bind_renderbuffer(GL_RENDERBUFFER, 0);
  gl().bind_framebuffer(GL_FRAMEBUFFER, framebuffer_);
  gl().framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
  const GLenum status = gl().check_framebuffer_status(GL_FRAMEBUFFER);
  gl().bind_framebuffer(GL_FRAMEBUFFER, 0);
  kept_ = allowed && glGetError() == GL_NO_ERROR && status == GL_FRAMEBUFFER_COMPLETE;
  if (kept_ || !allowed) return;
  // Out of memory, or a driver that refuses the size for reasons of its own: whatever part of the
  // storage it made goes, and with it the error.
  gl().bind_renderbuffer(GL_RENDERBUFFER, colour_);
  gl().renderbuffer_storage(GL_RENDERBUFFER, GL_RGBA8, 0, 0);
  gl().bind_renderbuffer(GL_RENDERBUFFER, 0);
  clear_errors();
}

Damage KeptPicture::draw_to_window(ImDrawData& draw_data, ImVec4 background) const {
  gl().bind_framebuffer(GL_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(background.x, background.y, background.z, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(&draw_data);
  return {{PixelRect{0, 0, width_, height_}}, true};
}

Damage KeptPicture::draw(ImDrawData& draw_data, ImVec4 background) {
  const int width = static_cast<int>(draw_data.DisplaySize.x * draw_data.FramebufferScale.x);
  const int height = static_cast<int>(draw_data.DisplaySize.y * draw_data.FramebufferScale.y);
  if (width <= 0 || height <= 0) return {};
  if (width != width_ || height != height_) make_storage(width, height);
  if (!kept_) return draw_to_window(draw_data, background);

  Damage damage = tracker_.changed_regions(draw_data);
  if (damage.regions.empty() && !textures_waiting(draw_data)) return damage;

  gl().bind_framebuffer(GL_FRAMEBUFFER, framebuffer_);
  glViewport(0, 0, width, height);
  glClearColor(background.x, background.y, background.z, 1.0f);
  glEnable(GL_SCISSOR_TEST);
  for (const PixelRect& region : damage.regions) {
    glScissor(region.x, upward_y(region, height), region.width, region.height);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  glDisable(GL_SCISSOR_TEST);
  if (damage.whole) {
    ImGui_ImplOpenGL3_RenderDrawData(&draw_data);
  } else {
    // With no regions this draws nothing and still creates and updates the textures.
    const RegionDrawing only(draw_data, damage.regions, scratch_);
    ImGui_ImplOpenGL3_RenderDrawData(&draw_data);
  }
  gl().bind_framebuffer(GL_FRAMEBUFFER, 0);
  return damage;
}

void KeptPicture::copy_to(unsigned target, std::span<const PixelRect> regions) const {
  if (!kept_) return;
  gl().bind_framebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
  gl().bind_framebuffer(GL_DRAW_FRAMEBUFFER, target);
  for (const PixelRect& region : regions) {
    const GLint x0 = region.x;
    const GLint y0 = upward_y(region, height_);
    gl().blit_framebuffer(x0, y0, x0 + region.width, y0 + region.height, x0, y0,
                          x0 + region.width, y0 + region.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  gl().bind_framebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace qm
