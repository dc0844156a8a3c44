/*
 * Sends the toolkit's failed checks to a replaceable handler: qm_toolkit_assert_failed calls
 * whatever set_toolkit_assert_handler last installed, which starts as the print-and-abort default.
 */
#include "views/toolkit_assert.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "imgui.h"

namespace qm {
namespace {

void abort_with_message(const char* expression, const char* file, int line) {
  std::fprintf(stderr, "Toolkit assertion failed: %s (%s:%d)\n", expression, file, line);
  std::abort();
}

ToolkitAssertHandler current_handler = abort_with_message;

}  // namespace

ToolkitAssertHandler set_toolkit_assert_handler(ToolkitAssertHandler handler) {
  // A null handler puts the default back, so current_handler is never null when a check fails.
  return std::exchange(current_handler, handler ? handler : abort_with_message);
}

}  // namespace qm

void qm_toolkit_assert_failed(const char* expression, const char* file, int line) {
  qm::current_handler(expression, file, line);
}
