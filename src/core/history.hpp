// Whole-document undo and redo through snapshots of the plot list and the output text. A snapshot
// shares each text's bytes with every other entry, and with the live text, that hold the same
// revision of it, so an entry costs only the texts that changed since the one before.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/app_state.hpp"

namespace qm {

// Each history keeps at most this many entries; the oldest is dropped first.
inline constexpr std::size_t HISTORY_LIMIT = 100;

// Beyond HISTORY_LIMIT, push_snapshot, undo and redo keep the histories within
// app.history_byte_limit (see history_text_bytes) once they are done: they drop the oldest
// entries of the undo history, then those of the redo history. The newest entry of each stays,
// even alone over the bound.

// Records the current document as the state that undo returns to, empties the redo history and
// marks the document modified. Callers push immediately before they change the document, and
// mark every text they then change (mark_changed, set_text): an unchanged revision is shared,
// not copied. Throws only std::bad_alloc, and then has changed nothing.
void push_snapshot(EditorApp& app);

// Swap the document with the newest entry of one history, moving the current document onto the
// other. Each text comes back with its bytes, key and revision. Both do nothing on an empty
// history and touch no field besides the document and the two histories: is_modified, next_id
// and the rest keep their values. Out of memory, they change nothing and write
// "Memory error: undo" (or "redo") to standard error.
void undo(EditorApp& app);
void redo(EditorApp& app);

// Empties both histories.
void clear_history(EditorApp& app) noexcept;

// The bytes of the text buffers that the two histories hold and the live document does not point
// at, each buffer counted once however many entries hold it: what app.history_byte_limit bounds.
// Counted afresh from the entries.
std::size_t history_text_bytes(const EditorApp& app);

// Writes "Memory error: " and `command` as one line to standard error: how a command that ran out
// of memory, and so changed nothing, says so.
void report_memory_error(std::string_view command);

}  // namespace qm
