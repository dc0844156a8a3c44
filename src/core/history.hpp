// Whole-document undo and redo through snapshots of the plot list and the output text.
#pragma once

#include <cstddef>

#include "core/app_state.hpp"

namespace qm {

// Each history keeps at most this many entries; the oldest is dropped first.
inline constexpr std::size_t HISTORY_LIMIT = 100;

// Records the current document as the state that undo returns to, empties the redo history and
// marks the document modified. Callers push immediately before they change the document.
void push_snapshot(EditorApp& app);

// Swap the document with the newest entry of one history, moving the current document onto the
// other. Both do nothing on an empty history and touch no field besides the document and the
// two histories: is_modified, next_id and the rest keep their values.
void undo(EditorApp& app);
void redo(EditorApp& app);

}  // namespace qm
