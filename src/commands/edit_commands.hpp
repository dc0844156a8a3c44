// Edit commands on a text field's text outside typing: the context menus' and the Edit menu's
// cut, copy and paste. Ranges are character indices (Unicode scalar values) into the field's
// text.
#pragma once

#include <string>
#include <string_view>

#include "core/app_state.hpp"
#include "core/system_services.hpp"

namespace qm {

// Remembers the selection of the field that was secondary-clicked, as the range the context
// menu's entries act on. The range is stored with start <= end.
void record_context_selection(EditorApp& app, CharRange range);

// The bytes of the text named `key`, or nothing when no text has that key (any more).
const std::string* text_of(const EditorApp& app, TextKey key);

// `range` put in order and clamped to `text`: (min(start, n), min(end, n)) for a text of n
// characters.
CharRange clamp_range(std::string_view text, CharRange range);

// The range a context menu on the text `key` acts on: context_selection clamped to the text as
// it is now, or (0, 0) when none was recorded or the text is gone.
CharRange context_range(const EditorApp& app, TextKey key);

// The Edit menu's target while it still stands: its text is there and has not changed since the
// selection was taken. A stale selection would name other characters than those the user
// selected, so then there is none.
std::optional<FieldSelection> standing_edit_target(const EditorApp& app);

// The three commands act on the text named `key` and on `range` clamped to it (clamp_range). A
// text that is gone, or a clipboard part the command needs that is missing, makes them do
// nothing. None of them touches context_selection. Cut and paste give the text a new revision;
// out of memory, they leave the document and the history as they were, write "Memory error: cut"
// (or "paste") and return false. On the search and replace strings, which are not part of the
// document, cut and paste push no snapshot and leave is_modified alone, and a paste takes the
// clipboard's text as one line (single_line). What the clipboard is handed and what a paste
// takes from it follow core/clipboard_text.hpp, as the text fields' own keys do.

// Hands the range's characters to clipboard.set_text. An empty range, or one holding U+0000, which
// the system's clipboard would cut short, hands nothing. The document, the history and
// is_modified stay as they are.
void copy_selection(const EditorApp& app, TextKey key, CharRange range,
                    const Clipboard& clipboard);

// Hands the range's characters to clipboard.set_text, pushes one snapshot, then removes them from
// the text. An empty range does nothing, and so does one holding U+0000: the clipboard would get
// only what comes before it, and the rest would be lost. Returns whether the text changed.
bool cut_selection(EditorApp& app, TextKey key, CharRange range,
                   const Clipboard& clipboard);

// Reads clipboard.get_text now and, when it gives a non-empty, well-formed UTF-8 text, pushes one
// snapshot and puts that text in place of the range (at its start when it is empty), byte for
// byte: CR LF stays CR LF. An unreadable clipboard, an empty text (the toolkit cannot tell it from
// no text) or ill-formed UTF-8 change nothing and push nothing. Returns whether the text changed.
bool paste_clipboard(EditorApp& app, TextKey key, CharRange range,
                     const Clipboard& clipboard);

}  // namespace qm
