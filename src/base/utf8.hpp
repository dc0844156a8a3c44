// UTF-8: decoding, code point boundaries, character counts, encoding and checks. The one place
// that knows how the bytes are laid out; everything else walks UTF-8 through these.
//
// A character is a Unicode scalar value. In well-formed text the counting functions, the
// boundary functions and decode_at agree; on ill-formed bytes decode_at and the boundary steps
// take one byte at a time, while the counts see only the bytes that start a sequence.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qm {

// Whether a byte continues a sequence (10xxxxxx) rather than starting a character.
constexpr bool continues_code_point(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The code point at byte `pos` (which must be before the end) and its length in bytes; an
// ill-formed sequence is U+FFFD of length 1.
struct DecodedChar {
  char32_t c;
  std::size_t length;
};
DecodedChar decode_at(std::string_view text, std::size_t pos);

// The start of the code point that byte `pos` belongs to; the text's size at or past its end.
std::size_t code_point_start(std::string_view text, std::size_t pos);

// The start of the code point after the one at `pos`, or the text's size.
std::size_t next_code_point(std::string_view text, std::size_t pos);

// The start of the code point that holds the byte before `pos`, or 0.
std::size_t previous_code_point(std::string_view text, std::size_t pos);

// Appends the UTF-8 form of `c`, which must be a scalar value.
void append_utf8(std::string& out, char32_t c);

// Characters in `text`: bytes that do not continue a sequence.
std::size_t char_count(std::string_view text);

// The character index at byte `offset` (clamped to the text): the number of characters that
// start before it.
std::size_t char_index_at(std::string_view text, std::size_t offset);

// The byte offset where character `index` starts, or the text's size when it has fewer
// characters.
std::size_t byte_offset_of(std::string_view text, std::size_t index);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Number of leading bytes of `bytes` that form well-formed UTF-8.
std::size_t valid_utf8_prefix(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD (one per maximal subpart).
std::string to_valid_utf8(std::string_view bytes);

}  // namespace qm
