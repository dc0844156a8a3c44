// What the system's clipboard is handed and what a paste takes from it: the one rule for the text
// fields' own keys and for the menus' cut, copy and paste.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/system_services.hpp"

namespace qm {

// Hands `text` to clipboard.set_text and says whether it did. An empty text is not handed over,
// nor one holding U+0000: the system's clipboard takes text up to its first NUL, so it would get
// only what comes before it, and a cut would then lose the rest. Without set_text nothing is.
bool hand_to_clipboard(const Clipboard& clipboard, std::string_view text);

// How a paste takes the clipboard's line breaks.
enum class PasteLines {
  AsTheyAre,  // byte for byte: CR LF stays CR LF
  OneLine,    // as a single-line field takes text in (single_line in core/text.hpp)
};

// Reads clipboard.get_text once, now, and gives the text a paste puts in; nothing when there is
// no get_text, the clipboard cannot be read, its text is empty (the toolkit cannot tell that from
// no text) or ill-formed UTF-8, or nothing of it is left on one line (only carriage returns).
std::optional<std::string> text_to_paste(const Clipboard& clipboard, PasteLines lines);

}  // namespace qm
