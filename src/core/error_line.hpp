// The one way the program reports an error: a line on the standard error stream, where a desktop
// session's log keeps it. Commands that have a Services record write through its error_line, which
// the program sets to this, so that tests can read their lines instead.
#pragma once

#include <string_view>

namespace qm {

// Writes `line` and a line feed to the standard error stream as one write, without allocating (a
// line about a lack of memory must still get out), from any thread.
void write_error_line(std::string_view line) noexcept;

}  // namespace qm
