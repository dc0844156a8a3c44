// Counting the lines of a text.
#pragma once

#include <cstddef>
#include <string_view>

namespace qm {

// The pieces of `text` between line feeds, an empty piece after a final line feed not counted:
// "" has 0 lines, "a" 1, "a\n" 1, "a\nb" 2, "\n" 1.
std::size_t count_lines(std::string_view text);

}  // namespace qm
