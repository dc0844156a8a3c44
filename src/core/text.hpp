// Counting in texts: lines, and characters (Unicode scalar values) against UTF-8 bytes.
#pragma once

#include <cstddef>
#include <string_view>

namespace qm {

// The pieces of `text` between line feeds, an empty piece after a final line feed not counted:
// "" has 0 lines, "a" 1, "a\n" 1, "a\nb" 2, "\n" 1.
std::size_t count_lines(std::string_view text);

// Characters in `text`: bytes that do not continue a UTF-8 sequence.
std::size_t char_count(std::string_view text);

// The character index at byte `offset` (clamped to the text): the number of characters that
// start before it.
std::size_t char_index_at(std::string_view text, std::size_t offset);

// The byte offset where character `index` starts, or the text's size when it has fewer
// characters.
std::size_t byte_offset_of(std::string_view text, std::size_t index);

}  // namespace qm
