/*
 * Carries out the clipboard commands and keeps the selections they act on. Character ranges are
 * put in order, clamped to the text, then turned into byte offsets by byte_range before any bytes
 * are taken. Texts are looked up by key through find_text each time, so a command on a text that
 * no longer exists does nothing. Cut and paste do their allocating work before push_snapshot and
 * catch bad_alloc.
 */
#include "commands/edit_commands.hpp"

#include <algorithm>
#include <new>
#include <utility>

#include "base/utf8.hpp"
#include "core/clipboard_text.hpp"
#include "core/history.hpp"

namespace qm {
namespace {

struct ByteRange {
  std::size_t start;
  std::size_t end;
};

// The end offset is counted from the start byte only, so the prefix is not scanned twice: for
// "aあb" and range (1, 3), the start byte is 1, and the two characters "あb" after it take 4 bytes,
// giving bytes (1, 5).
ByteRange byte_range(std::string_view text, CharRange range) {
  const auto [start, end] = clamp_range(text, range);
  const std::size_t start_byte = byte_offset_of(text, start);
  return {start_byte, start_byte + byte_offset_of(text.substr(start_byte), end - start)};
}

}  // namespace

void record_context_selection(EditorApp& app, CharRange range) {
  // Stored in order, so a selection dragged right to left gives the same range as one dragged left
  // to right.
  app.context_selection = std::minmax(range.first, range.second);
}

const std::string* text_of(const EditorApp& app, TextKey key) {
  const auto found = find_text(app, key);
  return found ? &found->text : nullptr;
}

CharRange clamp_range(std::string_view text, CharRange range) {
  const std::size_t length = char_count(text);
  // For a text of 5 characters, (7, 2) becomes (2, 5).
  const auto [start, end] = std::minmax(range.first, range.second);
  return {std::min(start, length), std::min(end, length)};
}

CharRange context_range(const EditorApp& app, TextKey key) {
  const std::string* text = text_of(app, key);
  if (text == nullptr || !app.context_selection) return {0, 0};
  return clamp_range(*text, *app.context_selection);
}

std::optional<FieldSelection> standing_edit_target(const EditorApp& app) {
  const auto& target = app.edit_target;
  if (!target) return std::nullopt;
  const auto text = find_text(app, target->key);
  // Any edit since the selection was taken gave the text a new revision through mark_changed, so a
  // mismatch means the selection may name other characters.
  if (!text || text->version.revision != target->revision) return std::nullopt;
  return target;
}

void copy_selection(const EditorApp& app, TextKey key, CharRange range,
                    const Clipboard& clipboard) {
  const std::string* text = text_of(app, key);
  if (text == nullptr) return;
  const auto [start, end] = byte_range(*text, range);
  // The bytes are passed as a view into the text, with no substring copy.
  hand_to_clipboard(clipboard, std::string_view(*text).substr(start, end - start));
}

// The clipboard gets the characters before anything else happens: should the cut then run out
// of memory, the user has lost nothing, the text being where it was.
bool cut_selection(EditorApp& app, TextKey key, CharRange range, const Clipboard& clipboard) try {
  const std::optional<TextRef> target = find_text(app, key);
  if (!target) return false;
  std::string& text = target->text;
  const auto [start, end] = byte_range(text, range);
  if (!hand_to_clipboard(clipboard, std::string_view(text).substr(start, end - start)))
    return false;
  // The search and replace strings get no snapshot, so editing them is never an undo step.
  if (is_document_text(key)) push_snapshot(app);
  text.erase(start, end - start);
  // The new revision invalidates any edit target or frozen copy taken from the old bytes.
  mark_changed(app, target->version);
  return true;
} catch (const std::bad_alloc&) {
  report_memory_error("cut");
  return false;
}

bool paste_clipboard(EditorApp& app, TextKey key, CharRange range, const Clipboard& clipboard) try {
  const std::optional<TextRef> target = find_text(app, key);
  if (!target) return false;
  const bool in_document = is_document_text(key);
  const std::optional<std::string> pasted =
      text_to_paste(clipboard, in_document ? PasteLines::AsTheyAre : PasteLines::OneLine);
  if (!pasted) return false;
  std::string& text = target->text;
  const auto [start, end] = byte_range(text, range);
  // Room for the result first: within its capacity the replacement cannot fail once the snapshot
  // is taken.
  text.reserve(text.size() - (end - start) + pasted->size());
  if (in_document) push_snapshot(app);
  text.replace(start, end - start, *pasted);
  mark_changed(app, target->version);
  return true;
} catch (const std::bad_alloc&) {
  report_memory_error("paste");
  return false;
}

}  // namespace qm
