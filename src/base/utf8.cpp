/*
 * Decodes, walks, counts, encodes and repairs UTF-8. All strict checking goes through sequence_at:
 * decode_at, valid_utf8_prefix and to_valid_utf8 call it for each byte of 0x80 or above. The
 * boundary and counting functions only test whether a byte is a continuation byte. to_valid_utf8
 * alternates between copying the valid prefix and dropping one maximal subpart behind a U+FFFD.
 */
#include "base/utf8.hpp"

#include <algorithm>

namespace qm {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

struct Sequence {
  std::size_t length;   // of the well-formed sequence, or 0 when it is ill-formed
  std::size_t maximal;  // of its longest well-formed prefix, at least 1
  char32_t value;       // when well-formed
};

// The sequence that starts at `s[0]`. The second byte's range excludes overlong forms,
// surrogates and values past U+10FFFF, so a well-formed sequence is a scalar value.
Sequence sequence_at(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {1, 1, lead};
  std::size_t length = 0;
  char32_t value = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {0, 1, 0};
  }
  std::size_t maximal = 1;
  // Each continuation byte adds six bits. For E2 82 AC, value goes 0x2, then 0x82, then 0x20AC.
  for (std::size_t i = 1; i < length; ++i) {
    // Input that ends mid-sequence is ill-formed, and maximal counts the bytes that were accepted.
    // For example, a trailing "E2 82" gives {0, 2, 0}.
    if (i >= s.size()) return {0, maximal, 0};
    const unsigned char b = byte(i);
    const bool ok = (i == 1) ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
    if (!ok) return {0, maximal, 0};
    value = (value << 6) | (b & 0x3Fu);
    maximal = i + 1;
  }
  return {length, maximal, value};
}

}  // namespace

DecodedChar decode_at(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return {lead, 1};  // most of any text
  const Sequence s = sequence_at(text.substr(pos));
  // The step is one byte rather than the maximal subpart, so each leftover continuation byte
  // decodes as its own U+FFFD.
  if (s.length == 0) return {REPLACEMENT, 1};
  return {s.value, s.length};
}

std::size_t code_point_start(std::string_view text, std::size_t pos) {
  pos = std::min(pos, text.size());
  while (pos > 0 && pos < text.size() && continues_code_point(text[pos])) --pos;
  return pos;
}

std::size_t next_code_point(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return text.size();
  // The do-while moves at least one byte, even when pos itself is a continuation byte.
  do ++pos;
  while (pos < text.size() && continues_code_point(text[pos]));
  return pos;
}

std::size_t previous_code_point(std::string_view text, std::size_t pos) {
  // For "aé" (61 C3 A9) and pos 3, this looks at byte 2, a continuation byte, and steps back to 1.
  return pos == 0 ? 0 : code_point_start(text, std::min(pos, text.size()) - 1);
}

void append_utf8(std::string& out, char32_t c) {
  const auto byte = [](char32_t value) { return static_cast<char>(value); };
  if (c < 0x80) {
    out += byte(c);
  } else if (c < 0x800) {
    // For U+00E9 this gives C0|0x03 = C3 and 80|0x29 = A9.
    out += byte(0xC0 | (c >> 6));
    out += byte(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += byte(0xE0 | (c >> 12));
    out += byte(0x80 | ((c >> 6) & 0x3F));
    out += byte(0x80 | (c & 0x3F));
  } else {
    out += byte(0xF0 | (c >> 18));
    out += byte(0x80 | ((c >> 12) & 0x3F));
    out += byte(0x80 | ((c >> 6) & 0x3F));
    out += byte(0x80 | (c & 0x3F));
  }
}

std::size_t char_count(std::string_view text) {
  // A stray continuation byte adds nothing to the count, while a lone lead byte counts as one
  // character.
  return static_cast<std::size_t>(
      std::ranges::count_if(text, [](char c) { return !continues_code_point(c); }));
}

std::size_t char_index_at(std::string_view text, std::size_t offset) {
  return char_count(text.substr(0, std::min(offset, text.size())));
}

std::size_t byte_offset_of(std::string_view text, std::size_t index) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Skipping continuation bytes means the returned offset never falls inside a sequence.
    if (continues_code_point(text[i])) continue;
    if (index == 0) return i;
    --index;
  }
  return text.size();
}

std::size_t valid_utf8_prefix(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // ASCII runs are the common case by far.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = sequence_at(bytes.substr(i)).length;
    if (length == 0) return i;
    i += length;
  }
  return i;
}

bool is_valid_utf8(std::string_view bytes) { return valid_utf8_prefix(bytes) == bytes.size(); }

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t good = valid_utf8_prefix(bytes);
    out.append(bytes.substr(0, good));
    bytes.remove_prefix(good);
    // Without this break, a valid tail would get a U+FFFD appended after it.
    if (bytes.empty()) break;
    out.append("\xEF\xBF\xBD");
    // maximal is at least 1, so the loop always advances. For "E2 82 41" it drops two bytes for
    // one U+FFFD, and "A" follows.
    bytes.remove_prefix(sequence_at(bytes).maximal);
  }
  return out;
}

}  // namespace qm
