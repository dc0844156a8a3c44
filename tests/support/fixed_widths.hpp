// Glyph widths that tests can count in: one pixel for ASCII, two for everything else, and
// nothing for the marks that join a cluster (combining accents, ZWJ, variation selectors).
#pragma once

#include <cstdint>

#include "text/text_layout.hpp"

namespace qm::testing {

class FixedWidths : public GlyphWidths {
 public:
  static constexpr std::int32_t PX = 64;  // layout widths are 1/64 px

  std::int32_t advance(char32_t c) override {
    const bool zero_width = (c >= 0x300 && c <= 0x36F) || c == 0x200D ||
                            (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
    if (zero_width) return 0;
    return c < 0x80 ? PX : 2 * PX;
  }
};

}  // namespace qm::testing
