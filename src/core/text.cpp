#include "core/text.hpp"

#include <algorithm>
#include <cstring>

namespace qm {
namespace {

bool starts_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

}  // namespace

std::size_t count_lines(std::string_view text) {
  if (text.empty()) return 0;
  const auto feeds = static_cast<std::size_t>(std::ranges::count(text, '\n'));
  return text.back() == '\n' ? feeds : feeds + 1;
}

std::size_t char_count(std::string_view text) {
  return static_cast<std::size_t>(std::ranges::count_if(text, starts_character));
}

std::size_t char_index_at(std::string_view text, std::size_t offset) {
  return char_count(text.substr(0, std::min(offset, text.size())));
}

std::size_t byte_offset_of(std::string_view text, std::size_t index) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!starts_character(text[i])) continue;
    if (index == 0) return i;
    --index;
  }
  return text.size();
}

}  // namespace qm
