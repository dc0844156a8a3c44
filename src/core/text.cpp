/*
 * Pure helpers over a view of text that keep no state: one counts lines by their line feeds, the
 * other flattens text onto one line.
 */
#include "core/text.hpp"

#include <algorithm>

namespace qm {

std::size_t count_lines(std::string_view text) {
  if (text.empty()) return 0;
  const auto feeds = static_cast<std::size_t>(std::ranges::count(text, '\n'));
  return text.back() == '\n' ? feeds : feeds + 1;
}

std::string single_line(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (const char c : text) {
    if (c == '\r') continue;
    line.push_back(c == '\n' ? ' ' : c);
  }
  return line;
}

}  // namespace qm
