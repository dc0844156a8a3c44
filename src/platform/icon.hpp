// The window icon, embedded in the program.
#pragma once

#include <optional>
#include <span>
#include <vector>

namespace qm {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;  // R, G, B, A per pixel, rows top to bottom
};

// The bytes of the embedded ICO file.
std::span<const unsigned char> embedded_icon();

// Detects the image format from the bytes and decodes the image; nothing when that fails.
std::optional<RgbaImage> decode_image(std::span<const unsigned char> bytes);

}  // namespace qm
