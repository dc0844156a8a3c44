// The application record and the document types it holds. All program state lives in one
// EditorApp; the other modules are free functions on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/font_choice.hpp"

namespace qm {

// The editor refuses to insert beyond this many plots; loaded documents may hold more.
inline constexpr std::size_t MAX_PLOTS = 1024;

struct PlotFragment {
  std::uint64_t id = 0;
  std::string text;  // UTF-8

  friend bool operator==(const PlotFragment&, const PlotFragment&) = default;
};

// The document as it is stored in a file.
struct SaveData {
  std::vector<PlotFragment> plots;
  std::string composed_text;

  friend bool operator==(const SaveData&, const SaveData&) = default;
};


struct AppSettings {
  float font_size = 20.0f;
  FontChoice font_choice = FontChoice::YuGothic;

  friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

// One entry of the edit history: the whole document, nothing else.
struct HistorySnapshot {
  std::vector<PlotFragment> plots;
  std::string composed_text;
};

// Plot-list edits requested by a row's buttons while the list is drawn; carried out at a fixed
// step of the next frame.
namespace plot_action {
struct InsertAfter {
  std::size_t position;
};
struct Delete {
  std::uint64_t id;
};
struct MoveUp {
  std::size_t position;
};
struct MoveDown {
  std::size_t position;
};
}  // namespace plot_action
using PlotAction = std::variant<plot_action::InsertAfter, plot_action::Delete, plot_action::MoveUp,
                                plot_action::MoveDown>;

// Marks a search match that lies in the output text rather than in a plot.
struct OutputText {
  friend bool operator==(OutputText, OutputText) = default;
};

// One of the document's texts: a plot's by its position, or the output text.
using TextLocation = std::variant<std::size_t, OutputText>;

// One occurrence found by the search window. Offsets are bytes into the UTF-8 text.
struct SearchMatch {
  TextLocation where;
  std::size_t start = 0;
  std::size_t end = 0;

  friend bool operator==(const SearchMatch&, const SearchMatch&) = default;
};

// A character range (Unicode scalar values), start <= end.
using CharRange = std::pair<std::size_t, std::size_t>;

// A text field of the document and its selection.
struct FieldSelection {
  TextLocation field;
  CharRange selection;

  friend bool operator==(const FieldSelection&, const FieldSelection&) = default;
};

struct EditorApp {
  // The document.
  std::vector<PlotFragment> plots{PlotFragment{}};
  std::string composed_text;

  // The file state.
  std::optional<std::filesystem::path> current_path;
  bool is_modified = false;
  std::uint64_t next_id = 1;

  // Edit history, newest at the back.
  std::deque<HistorySnapshot> undo_stack;
  std::deque<HistorySnapshot> redo_stack;

  // Search and replace.
  std::string search_text;
  std::string replace_text;
  std::vector<SearchMatch> search_matches;

  std::optional<CharRange> context_selection;
  std::optional<std::uint64_t> pending_delete_id;
  std::optional<PlotAction> pending_plot_action;

  // Settings.
  float font_size = AppSettings{}.font_size;
  FontChoice font_choice = AppSettings{}.font_choice;

  // Window flags.
  bool show_search_window = false;
  bool show_replace_window = false;
  bool settings_changed = false;
  bool show_unsaved_confirm = false;

  // Moves whenever a command (not typing in a field) replaces or changes a text of the
  // document, so that the text fields know to read their text afresh.
  std::uint64_t text_revision = 0;

  // View state, not part of the document: the text field that last held the keyboard, with its
  // selection in the last frame it did. Clicking elsewhere (a menu title, say) keeps it, so the
  // Edit menu can act on that field.
  std::optional<FieldSelection> last_focused_field;
};

// A fresh record holding the given settings. Installing the fonts is the caller's business.
EditorApp make_editor_app(const AppSettings& settings);

}  // namespace qm
