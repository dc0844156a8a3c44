// The application record and the document types it holds. All program state lives in one
// EditorApp; the other modules are free functions on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/font_choice.hpp"
#include "files/files.hpp"

namespace qm {

// The editor refuses to insert beyond this many plots; loaded documents may hold more.
inline constexpr std::size_t MAX_PLOTS = 1024;

// Names one text for the views and the edit commands: unique for the session and kept by its
// text through moves, inserts, deletes, undo and redo. Plot ids cannot serve, since a file may
// repeat them. 0 names no text yet; OUTPUT_TEXT_KEY is the output text's. The search and replace
// strings have keys too, so that the Edit menu can act on their fields, but they are not part of
// the document: editing them is no change of the document.
using TextKey = std::uint64_t;
inline constexpr TextKey NO_TEXT_KEY = 0;
inline constexpr TextKey OUTPUT_TEXT_KEY = 1;
inline constexpr TextKey SEARCH_TEXT_KEY = 2;
inline constexpr TextKey REPLACE_TEXT_KEY = 3;

inline constexpr bool is_document_text(TextKey key) {
  return key != SEARCH_TEXT_KEY && key != REPLACE_TEXT_KEY;
}

// Names one content of one text: every change of a text's bytes gives it a revision never used
// before, and undo and redo bring a text back with the revision its bytes had. Whoever holds a
// copy of a text (a field's layout, a history snapshot) is up to date exactly while the
// revisions agree.
using Revision = std::uint64_t;

// What the session knows of a text besides its bytes. Not part of the stored document.
struct TextVersion {
  TextKey key = NO_TEXT_KEY;
  Revision revision = 0;
  // The history's copy of this revision's bytes, while a snapshot holds one; a push shares it
  // instead of copying the text again.
  std::shared_ptr<const std::string> frozen;
};

struct PlotFragment {
  PlotFragment() = default;
  PlotFragment(std::uint64_t plot_id, std::string plot_text)
      : id(plot_id), text(std::move(plot_text)) {}

  std::uint64_t id = 0;
  std::string text;  // UTF-8
  TextVersion version;

  // The document's value: the id and the text.
  friend bool operator==(const PlotFragment& a, const PlotFragment& b) {
    return a.id == b.id && a.text == b.text;
  }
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

// By default, the text bytes that the two histories together may hold beyond the texts the live
// document holds (core/history).
inline constexpr std::size_t HISTORY_BYTES = std::size_t{256} << 20;

// One text as the history keeps it: which text, which of its revisions, and that revision's bytes.
// Every entry that holds the same revision of a text shares one buffer, and the live text points
// at it from its `frozen` slot while it is at that revision.
struct FrozenText {
  TextKey key = NO_TEXT_KEY;
  Revision revision = 0;
  std::shared_ptr<const std::string> bytes;  // null reads as empty

  std::string_view view() const { return bytes ? std::string_view(*bytes) : std::string_view(); }

  // Compares the bytes alone.
  friend bool operator==(const FrozenText& text, std::string_view other) {
    return text.view() == other;
  }
};

struct FrozenPlot {
  std::uint64_t id = 0;
  FrozenText text;
};

// One entry of the edit history: the whole document (each plot's id and text, and the output
// text), nothing else.
struct HistorySnapshot {
  HistorySnapshot() = default;
  // The document given by its parts, each text copied into a buffer of its own: for histories put
  // together by hand. push_snapshot shares what it can instead.
  HistorySnapshot(const std::vector<PlotFragment>& document_plots, std::string_view composed,
                  const TextVersion& composed_version)
      : composed_text{composed_version.key, composed_version.revision,
                      std::make_shared<const std::string>(composed)} {
    plots.reserve(document_plots.size());
    for (const PlotFragment& plot : document_plots)
      plots.push_back({plot.id,
                       {plot.version.key, plot.version.revision,
                        std::make_shared<const std::string>(plot.text)}});
  }

  std::vector<FrozenPlot> plots;
  FrozenText composed_text;
};

// What the two histories hold, as core/history counts it to keep them within their bound without
// walking every entry.
struct HistoryHolders {
  // For each buffer the histories hold, how many of their entries hold it.
  std::unordered_map<const std::string*, std::size_t> entries;
  // The memory of those buffers together (their capacity, which a pooled buffer keeps from a
  // larger text it held before), each counted once.
  std::size_t bytes = 0;
  // How many texts the entries counted hold between them. Histories changed behind the counting
  // (emptied by hand, say) no longer add up to it, and are counted afresh.
  std::size_t texts = 0;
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

// The text a search match lies in: a plot's by its position, or the output text.
using MatchText = std::variant<std::size_t, OutputText>;

// One occurrence found by the search window. Offsets are bytes into the UTF-8 text.
struct SearchMatch {
  MatchText where;
  std::size_t start = 0;
  std::size_t end = 0;

  friend bool operator==(const SearchMatch&, const SearchMatch&) = default;
};

// A character range (Unicode scalar values), start <= end.
using CharRange = std::pair<std::size_t, std::size_t>;

// A text field of the document as it stood at one moment: its text, its selection and the
// revision of the text that the selection belongs to.
struct FieldSelection {
  TextKey key = NO_TEXT_KEY;
  CharRange selection;
  Revision revision = 0;

  friend bool operator==(const FieldSelection&, const FieldSelection&) = default;
};

struct EditorApp {
  // The document.
  std::vector<PlotFragment> plots{PlotFragment{}};
  std::string composed_text;

  // The file state.
  std::optional<std::filesystem::path> current_path;
  // What current_path held when this program last read or wrote it; nothing when unknown.
  std::optional<FileIdentity> current_file;
  bool is_modified = false;
  // Counts the moments the document became one that needs no recovery copy: each successful save
  // and each New.
  std::uint64_t clean_points = 0;
  std::uint64_t next_id = 1;

  // Edit history, newest at the back.
  std::deque<HistorySnapshot> undo_stack;
  std::deque<HistorySnapshot> redo_stack;
  // The bound on the histories' memory: text bytes they may hold beyond the live texts' own.
  std::size_t history_byte_limit = HISTORY_BYTES;
  HistoryHolders history_holders;

  // Search and replace. Whatever changes the strings marks them changed (mark_changed), as for
  // the document's texts.
  std::string search_text;
  std::string replace_text;
  TextVersion search_version{.key = SEARCH_TEXT_KEY, .revision = 0, .frozen = {}};
  TextVersion replace_version{.key = REPLACE_TEXT_KEY, .revision = 0, .frozen = {}};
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

  // The output text's key and revision (the plots carry theirs).
  TextVersion composed_version{.key = OUTPUT_TEXT_KEY, .revision = 0, .frozen = {}};
  // Where the next key and the next revision come from.
  TextKey next_key = REPLACE_TEXT_KEY + 1;
  Revision next_revision = 1;

  // View state, not part of the document. The field that holds the keyboard, as the last frame
  // drew it; nothing while no field does.
  std::optional<FieldSelection> keyboard_field;
  // What the Edit menu's cut, copy and paste act on: the field that held the keyboard just
  // before the press on the menu's title. Any other press clears it.
  std::optional<FieldSelection> edit_target;
};

// A fresh record holding the given settings. Installing the fonts is the caller's business.
EditorApp make_editor_app(const AppSettings& settings);

// Gives every plot that has no key yet (a plot made outside the commands) one of its own.
void name_texts(EditorApp& app);

// Records that a text's bytes changed: a revision of its own, and the history's copy of the old
// bytes no longer stands for it.
void mark_changed(EditorApp& app, TextVersion& version);

// Puts `bytes` in place of `text` and marks the text changed, unless they are the bytes it
// already holds: a command whose result equals the text keeps its revision, so neither the
// fields nor the history copy it again.
void set_text(EditorApp& app, std::string& text, TextVersion& version, std::string bytes);

// The text named `key` with its version: a plot's text, the output text, the search or the
// replace string; nothing when no text has that key (any more).
struct TextRef {
  std::string& text;
  TextVersion& version;
};
struct ConstTextRef {
  const std::string& text;
  const TextVersion& version;
};
std::optional<TextRef> find_text(EditorApp& app, TextKey key);
std::optional<ConstTextRef> find_text(const EditorApp& app, TextKey key);

}  // namespace qm
