/*
 * Decodes an image through SDL_image: the bytes become a read-only SDL stream, the stream a
 * surface, the surface 32-bit RGBA, which is copied row by row into an RgbaImage. Any step that
 * fails gives nothing.
 */
#include "platform/icon.hpp"

#include <SDL.h>
#include <SDL_image.h>

#include <cstddef>
#include <cstring>

extern const unsigned char quillmere_icon[];
extern const std::size_t quillmere_icon_size;

namespace qm {

std::span<const unsigned char> embedded_icon() { return {quillmere_icon, quillmere_icon_size}; }

std::optional<RgbaImage> decode_image(std::span<const unsigned char> bytes) {
  SDL_RWops* source = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  if (!source) return std::nullopt;
  // The 1 hands the stream to SDL_image, which closes it whether decoding succeeds or not.
  SDL_Surface* decoded = IMG_Load_RW(source, 1);
  if (!decoded) return std::nullopt;
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(decoded);
  if (!rgba) return std::nullopt;

  RgbaImage image{rgba->w, rgba->h, {}};
  const auto row_bytes = static_cast<std::size_t>(rgba->w) * 4;
  image.pixels.resize(row_bytes * static_cast<std::size_t>(rgba->h));
  const auto* src = static_cast<const unsigned char*>(rgba->pixels);
  // Rows go one at a time because the surface's pitch may exceed width times 4: a 3-pixel row
  // takes 12 bytes even when the pitch is 16.
  for (int y = 0; y < rgba->h; ++y)
    std::memcpy(image.pixels.data() + row_bytes * static_cast<std::size_t>(y),
                src + static_cast<std::ptrdiff_t>(y) * rgba->pitch, row_bytes);
  SDL_FreeSurface(rgba);
  return image;
}

}  // namespace qm
