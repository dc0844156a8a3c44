#include "platform/presenter.hpp"

namespace qm {

// Windows' OpenGL has no way to show part of the back buffer: every frame is swapped whole.
Presenter::Presenter(SDL_Window* window) : window_(window) {}

void Presenter::show_regions(std::span<const PixelRect>, int) const {}

}  // namespace qm
