// The window icon on Windows, where the program carries no image library: the embedded ICO file's
// 32-bit bitmap is read here. The executable's icon resource (quillmere.rc) holds the same file
// for the shell and for the window class.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/icon.hpp"

extern const unsigned char quillmere_icon[];
extern const std::size_t quillmere_icon_size;

namespace qm {
namespace {

// Little-endian integers at `at`, nothing past the end.
std::optional<std::uint32_t> read_le(std::span<const unsigned char> bytes, std::size_t at,
                                     std::size_t size) {
  if (at > bytes.size() || size > bytes.size() - at) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = size; i > 0; --i) value = (value << 8) | bytes[at + i - 1];
  return value;
}

// A bitmap of the kind the format stores: BITMAPINFOHEADER, bottom-up BGRA rows, then the 1-bit
// AND mask whose rows are padded to 32 bits. Nothing for other depths, compressions, or an image
// stored as PNG.
std::optional<RgbaImage> decode_icon_bitmap(std::span<const unsigned char> bitmap) {
  const auto header_size = read_le(bitmap, 0, 4);
  const auto width = read_le(bitmap, 4, 4);
  const auto doubled_height = read_le(bitmap, 8, 4);  // the colours' rows and the mask's
  const auto bits = read_le(bitmap, 14, 2);
  const auto compression = read_le(bitmap, 16, 4);
  if (!header_size || !width || !doubled_height || !bits || !compression) return std::nullopt;
  // Icons are at most 256 pixels a side; anything else is no icon, or a negative height.
  constexpr std::uint32_t BI_RGB = 0;
  if (*header_size < 40 || *bits != 32 || *compression != BI_RGB || *width == 0 || *width > 256 ||
      *doubled_height == 0 || *doubled_height > 512 || *doubled_height % 2 != 0) {
    return std::nullopt;
  }
  const std::size_t columns = *width;
  const std::size_t rows = *doubled_height / 2;
  const std::size_t colours_at = *header_size;
  const std::size_t mask_at = colours_at + columns * rows * 4;
  const std::size_t mask_stride = (columns + 31) / 32 * 4;
  if (mask_at + mask_stride * rows > bitmap.size()) return std::nullopt;

  RgbaImage image{static_cast<int>(columns), static_cast<int>(rows), {}};
  image.pixels.resize(columns * rows * 4);
  bool any_alpha = false;
  for (std::size_t y = 0; y < rows; ++y) {
    const unsigned char* source = bitmap.data() + colours_at + (rows - 1 - y) * columns * 4;
    unsigned char* target = image.pixels.data() + y * columns * 4;
    for (std::size_t x = 0; x < columns; ++x, source += 4, target += 4) {
      target[0] = source[2];
      target[1] = source[1];
      target[2] = source[0];
      target[3] = source[3];
      any_alpha = any_alpha || source[3] != 0;
    }
  }
  // An icon of the old kind leaves its alpha at zero and says in the mask what is transparent.
  if (!any_alpha) {
    for (std::size_t y = 0; y < rows; ++y) {
      const unsigned char* mask = bitmap.data() + mask_at + (rows - 1 - y) * mask_stride;
      for (std::size_t x = 0; x < columns; ++x) {
        const bool transparent = ((mask[x / 8] >> (7 - x % 8)) & 1) != 0;
        image.pixels[(y * columns + x) * 4 + 3] = transparent ? 0 : 255;
      }
    }
  }
  return image;
}

}  // namespace

std::span<const unsigned char> embedded_icon() { return {quillmere_icon, quillmere_icon_size}; }

std::optional<RgbaImage> decode_image(std::span<const unsigned char> bytes) {
  // ICONDIR: zero, type 1 for an icon, the number of images; then one 16-byte entry per image,
  // whose last two fields are the image's size and offset. The first image is the one decoded.
  const auto reserved = read_le(bytes, 0, 2);
  const auto type = read_le(bytes, 2, 2);
  const auto count = read_le(bytes, 4, 2);
  const auto size = read_le(bytes, 14, 4);
  const auto offset = read_le(bytes, 18, 4);
  if (!reserved || !type || !count || !size || !offset) return std::nullopt;
  if (*reserved != 0 || *type != 1 || *count == 0) return std::nullopt;
  if (*offset > bytes.size() || *size > bytes.size() - *offset) return std::nullopt;
  return decode_icon_bitmap(bytes.subspan(*offset, *size));
}

}  // namespace qm
