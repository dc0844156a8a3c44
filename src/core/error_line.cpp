/*
 * Prints a string_view to stderr; %.*s bounds it by size, so it needs no NUL terminator.
 */
#include "core/error_line.hpp"

#include <cstdio>

namespace qm {

void write_error_line(std::string_view line) noexcept {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

}  // namespace qm
