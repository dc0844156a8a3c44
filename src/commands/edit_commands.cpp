#include "commands/edit_commands.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "core/history.hpp"
#include "core/overloaded.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"

namespace qm {
namespace {

struct ByteRange {
  std::size_t start;
  std::size_t end;
};

// One body for both constnesses of field_text.
template <class App>
auto* text_in(App& app, const TextLocation& field) {
  using Text = decltype(&app.composed_text);
  return std::visit(Overloaded{[&](std::size_t position) -> Text {
                                 if (position >= app.plots.size()) return nullptr;
                                 return &app.plots[position].text;
                               },
                               [&](OutputText) -> Text { return &app.composed_text; }},
                    field);
}

ByteRange byte_range(std::string_view text, CharRange range) {
  const auto [start, end] = clamp_range(text, range);
  const std::size_t start_byte = byte_offset_of(text, start);
  return {start_byte, start_byte + byte_offset_of(text.substr(start_byte), end - start)};
}

}  // namespace

void record_context_selection(EditorApp& app, CharRange range) {
  app.context_selection = std::minmax(range.first, range.second);
}

std::string* field_text(EditorApp& app, const TextLocation& field) { return text_in(app, field); }

const std::string* field_text(const EditorApp& app, const TextLocation& field) {
  return text_in(app, field);
}

CharRange clamp_range(std::string_view text, CharRange range) {
  const std::size_t length = char_count(text);
  const auto [start, end] = std::minmax(range.first, range.second);
  return {std::min(start, length), std::min(end, length)};
}

CharRange context_range(const EditorApp& app, const TextLocation& field) {
  const std::string* text = field_text(app, field);
  if (text == nullptr || !app.context_selection) return {0, 0};
  return clamp_range(*text, *app.context_selection);
}

void copy_selection(const EditorApp& app, const TextLocation& field, CharRange range,
                    const Clipboard& clipboard) {
  const std::string* text = field_text(app, field);
  if (text == nullptr || !clipboard.set_text) return;
  const auto [start, end] = byte_range(*text, range);
  if (start == end) return;
  clipboard.set_text(std::string_view(*text).substr(start, end - start));
}

bool cut_selection(EditorApp& app, const TextLocation& field, CharRange range,
                   const Clipboard& clipboard) {
  std::string* text = field_text(app, field);
  if (text == nullptr || !clipboard.set_text) return false;
  const auto [start, end] = byte_range(*text, range);
  if (start == end) return false;
  clipboard.set_text(std::string_view(*text).substr(start, end - start));
  push_snapshot(app);
  text->erase(start, end - start);
  return true;
}

bool paste_clipboard(EditorApp& app, const TextLocation& field, CharRange range,
                     const Clipboard& clipboard) {
  std::string* text = field_text(app, field);
  if (text == nullptr || !clipboard.get_text) return false;
  const std::optional<std::string> pasted = clipboard.get_text();
  if (!pasted || pasted->empty() || !is_valid_utf8(*pasted)) return false;
  push_snapshot(app);
  const auto [start, end] = byte_range(*text, range);
  text->replace(start, end - start, *pasted);
  return true;
}

}  // namespace qm
