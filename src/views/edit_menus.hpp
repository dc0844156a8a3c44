// Cut, copy and paste from the menus: the text fields' context menu and the Edit menu's entries.
#pragma once

#include "commands/edit_commands.hpp"
#include "core/app_state.hpp"

namespace qm {

// The system clipboard through the toolkit: text handed over at once, and read at the moment of
// the call.
Clipboard toolkit_clipboard();

// The context menu of the field drawn just before, acting on `field` with the range recorded at
// the last secondary click on any field. Cut and copy are disabled on an empty range.
void field_context_menu(EditorApp& app, const TextLocation& field);

// The Edit menu's entries act on the field that last held the keyboard, with the selection it
// had then; with no such field they do nothing. They leave context_selection alone.
void cut_in_last_field(EditorApp& app);
void copy_in_last_field(const EditorApp& app);
void paste_in_last_field(EditorApp& app);

}  // namespace qm
