// Counting the lines of a text, and flattening one into a single line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qm {

// The pieces of `text` between line feeds, an empty piece after a final line feed not counted:
// "" has 0 lines, "a" 1, "a\n" 1, "a\nb" 2, "\n" 1.
std::size_t count_lines(std::string_view text);

// `text` as a single-line field takes it in: each line feed becomes a space and each carriage
// return is dropped, so CR LF is one space; tabs and everything else stay.
std::string single_line(std::string_view text);

}  // namespace qm
