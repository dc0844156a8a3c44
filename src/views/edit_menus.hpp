// Cut, copy and paste from the menus: the text fields' context menu and the Edit menu's entries.
#pragma once

#include "commands/edit_commands.hpp"
#include "core/app_state.hpp"

namespace qm {

// The context menu of the field drawn just before, acting on the text `key`. Whenever it opens,
// the field's `selection` becomes context_selection, the one range every field's menu acts on.
// Cut and copy are disabled on an empty range.
void field_context_menu(EditorApp& app, TextKey key, CharRange selection);

// The Edit menu's entries act on edit_target, while it stands (standing_edit_target); otherwise
// they do nothing. They leave context_selection alone.
void cut_in_edit_target(EditorApp& app);
void copy_in_edit_target(const EditorApp& app);
void paste_in_edit_target(EditorApp& app);

}  // namespace qm
