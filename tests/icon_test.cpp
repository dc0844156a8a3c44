// The window icon as the program decodes its embedded copy: through SDL_image on Linux, by the
// program's own reader on Windows. Both must give the same picture, the right way up.
#include "platform/icon.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace qm {
namespace {

using Rgba = std::array<unsigned char, 4>;

Rgba pixel(const RgbaImage& image, int x, int y) {
  // Pixels are stored row after row from the top, four bytes each, so (104, 24) in a 128-wide
  // image starts at byte (24 × 128 + 104) × 4 = 12704.
  const auto at = static_cast<std::size_t>((y * image.width + x) * 4);
  return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
}

// Each position is checked against a colour, so an upside-down decode fails: the eraser would land
// at (104, 104), which must be white.
TEST(Icon, TheEmbeddedIconIsTheGreenPencilPointingDownLeft) {
  const auto image = decode_image(embedded_icon());
  ASSERT_TRUE(image.has_value());
  ASSERT_EQ(image->width, 128);
  ASSERT_EQ(image->height, 128);
  ASSERT_EQ(image->pixels.size(), 128u * 128u * 4u);
  const Rgba white{255, 255, 255, 255};
  const struct {
    const char* what;
    int x, y;
    Rgba colour;
  } cases[] = {
      {"the body, in the middle", 64, 64, {47, 178, 126, 255}},
      {"the eraser, upper right", 104, 24, {232, 138, 150, 255}},
      {"the graphite point, lower left", 24, 104, {58, 58, 62, 255}},
      {"upper left corner", 0, 0, white},
      {"across from the eraser", 104, 104, white},
      {"across from the point", 24, 24, white},
      {"lower right corner", 127, 127, white},
  };
  // EXPECT rather than ASSERT, so every wrong pixel is reported, each with its description.
  for (const auto& c : cases) {
    EXPECT_EQ(pixel(*image, c.x, c.y), c.colour) << c.what;
  }
}

TEST(Icon, BytesThatAreNoImageDecodeToNothing) {
  const auto icon = embedded_icon();
  // A real icon cut short, so it fails for missing pixel data, not for a wrong signature as the
  // text below does.
  const std::vector<unsigned char> header_only(icon.begin(), icon.begin() + 62);
  const std::string text = "not an image at all";
  const std::vector<unsigned char> not_an_image(text.begin(), text.end());
  // An empty buffer must also decode to nothing.
  EXPECT_FALSE(decode_image({}));
  EXPECT_FALSE(decode_image(not_an_image));
  EXPECT_FALSE(decode_image(header_only)) << "the directory and bitmap header, no pixels";
}

}  // namespace
}  // namespace qm
