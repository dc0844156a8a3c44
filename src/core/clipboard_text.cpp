/*
 * Guards the Clipboard's callbacks: each function tests its callback before calling it, and a
 * paste's text is read once, checked, and for OneLine flattened and checked again.
 */
#include "core/clipboard_text.hpp"

#include "base/utf8.hpp"
#include "core/text.hpp"

namespace qm {

bool hand_to_clipboard(const Clipboard& clipboard, std::string_view text) {
  if (!clipboard.set_text || text.empty() || text.find('\0') != std::string_view::npos)
    return false;
  clipboard.set_text(text);
  return true;
}

std::optional<std::string> text_to_paste(const Clipboard& clipboard, PasteLines lines) {
  if (!clipboard.get_text) return std::nullopt;
  std::optional<std::string> pasted = clipboard.get_text();
  // Checked before flattening, so single_line only ever gets non-empty, well-formed UTF-8.
  if (!pasted || pasted->empty() || !is_valid_utf8(*pasted)) return std::nullopt;
  if (lines == PasteLines::OneLine) {
    pasted = single_line(*pasted);
    if (pasted->empty()) return std::nullopt;
  }
  return pasted;
}

}  // namespace qm
