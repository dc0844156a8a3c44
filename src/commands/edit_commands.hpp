// Edit commands on a text field's text outside typing.
#pragma once

#include "core/app_state.hpp"

namespace qm {

// Remembers the selection of the field that was secondary-clicked, as the range the context
// menu's entries act on. The range is stored with start <= end.
void record_context_selection(EditorApp& app, CharRange range);

}  // namespace qm
