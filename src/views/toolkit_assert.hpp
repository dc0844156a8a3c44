// Where a failed check of the toolkit goes in builds that keep those checks (QM_TOOLKIT_ASSERTS).
#pragma once

namespace qm {

using ToolkitAssertHandler = void (*)(const char* expression, const char* file, int line);

// Replaces the handler and returns the previous one. The default handler prints the failed
// expression with its place to standard error and aborts; a handler that returns lets the
// toolkit go on, which its error recovery allows for misuse such as an unbalanced Begin/End.
ToolkitAssertHandler set_toolkit_assert_handler(ToolkitAssertHandler handler);

}  // namespace qm
