// The system clipboard as the views reach it: through the toolkit, whose platform side (the
// window's, or a test's stand-in) holds the real one.
#pragma once

#include "core/system_services.hpp"

namespace qm {

// Text handed over at once, and read at the moment of the call.
Clipboard toolkit_clipboard();

}  // namespace qm
