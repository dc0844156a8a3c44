// Linked into every test program that runs frames: a failed check of the toolkit fails the
// running test and names the check, where the program itself would abort. The toolkit's error
// recovery then carries on where it can.
#include <gtest/gtest.h>

#include "views/toolkit_assert.hpp"

namespace {

void fail_running_test(const char* expression, const char* file, int line) {
  ADD_FAILURE_AT(file, line) << "toolkit assertion failed: " << expression;
}

[[maybe_unused]] const auto previous_handler = qm::set_toolkit_assert_handler(fail_running_test);

}  // namespace
