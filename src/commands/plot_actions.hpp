// Structural edits of the plot list: the requests parked by a row's buttons, and the confirmed
// deletion.
#pragma once

#include "core/app_state.hpp"

namespace qm {

// Takes pending_plot_action out of the record (it is absent afterwards) and carries it out.
// Insertions and moves push one snapshot first; refused requests (full list, no neighbour,
// stale position) change nothing and push nothing. A Delete only parks its id in
// pending_delete_id for the confirmation window. Out of memory, the request is dropped with
// nothing else changed and "Memory error: insert" (or "move") is written.
void apply_plot_action(EditorApp& app);

// The confirmation's "yes": removes the first plot with pending_delete_id, pushing one snapshot
// first, unless it is gone or is the only plot. The pending id is cleared in every case. Out of
// memory, nothing else changes and "Memory error: delete" is written.
void confirm_pending_delete(EditorApp& app);

}  // namespace qm
