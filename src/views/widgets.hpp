// The program's own painted widgets and its multi-line text field.
//
// Painted widgets are made like the toolkit's buttons: a rectangle reserved in the layout,
// the toolkit's button behaviour on it (a completed primary click, or activation from the
// keyboard while focused), then a fill and a white caption of their own. They take part in the
// toolkit's clipping and report themselves to its item hooks. Labels follow the toolkit's rule:
// text from "##" on is part of the id only and is not shown. Sizes are logical pixels (see
// display_scale in style.hpp), but for the text fields' widths, which are measured.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "core/app_state.hpp"
#include "imgui.h"

namespace qm {

namespace colors {
inline constexpr ImU32 ROW_BUTTON_FILL = IM_COL32(60, 110, 160, 255);
inline constexpr ImU32 ROW_BUTTON_HOVER = IM_COL32(80, 140, 190, 255);
inline constexpr ImU32 WIDE_BUTTON_FILL = IM_COL32(46, 139, 87, 255);
inline constexpr ImU32 WIDE_BUTTON_HOVER = IM_COL32(76, 169, 117, 255);
}  // namespace colors

inline constexpr float SQUARE_BUTTON_SIZE = 26.0f;
inline constexpr float MENU_TITLE_WIDTH = 60.0f;
inline constexpr float MENU_ITEM_HEIGHT = 26.0f;
inline constexpr float WIDGET_CAPTION_SIZE = 13.0f;
inline constexpr float SQUARE_CAPTION_SIZE = 14.0f;

// A plot row's button: 26 x 26, radius 4, caption 14 centred 3 px below the centre. Returns
// whether it was clicked.
bool square_button(const char* label);

// A toolbar button `width` wide and as high as the style's framed widgets.
bool wide_button(const char* label, float width);

// A drop-down's title, 60 wide; filled while hovered or while `open`.
bool menu_title_button(const char* label, bool open);

// A drop-down entry: the full available width x 26, caption left-aligned 8 px in.
bool menu_item(const char* label);

// A caption as wide as its text at 13 px and as high as the rest of its row (`row_height`);
// reacts to nothing.
void caption_label(const char* text, float row_height);

// The editing fields' size as handed to the toolkit. The stored size stays whatever the settings
// file held, but the toolkit asserts on sizes that are not positive and draws garbage for huge
// ones: not-a-number becomes the default 20, the rest is clamped to [6, 256].
inline constexpr float MIN_DRAWN_FONT_SIZE = 6.0f;
inline constexpr float MAX_DRAWN_FONT_SIZE = 256.0f;
float drawable_font_size(float font_size);

// What a multi-line field reports about this frame.
struct FieldReport {
  bool changed = false;  // the user changed the text
  bool focused = false;  // it holds the keyboard
  CharRange selection;   // focused or not, while drawn; start <= end, in characters
};

// A text of the document as its field edits it: the bytes, edited in place, with the text's key
// and revision, and the document's source of new revisions for the field's own edits.
struct FieldText {
  std::string& bytes;
  TextVersion& version;
  Revision& next_revision;
};

// Pushes the toolkit id of the text `key`'s widgets: its field keeps its state (caret, rows,
// activity) when the list is reordered around it. Pop it with ImGui::PopID.
void push_text_id(TextKey key);

// The field text of one of the document's texts, or of the search and replace strings.
FieldText plot_field_text(EditorApp& app, PlotFragment& plot);
FieldText output_field_text(EditorApp& app);
FieldText search_field_text(EditorApp& app);
FieldText replace_field_text(EditorApp& app);

// The one way the views draw a multi-line text field: `text` edited in place, `width` wide, its
// rows wrapped at that width, and tall enough for every row and for at least `rows` rows at
// `font_size` (as drawable_font_size makes it), up to a height the scroll area's float offset
// still names exactly (RowScroll::MAX_HEIGHT); a taller field scrolls its rows itself within
// that height. Positions are characters (Unicode scalar values). The field reads its text afresh
// exactly when the text's revision moved since it last saw it, whatever changed it earlier in
// the frame (undo, generation, replacement); its own edits give the text a new revision. The
// field has no undo of its own: Ctrl+Z and Ctrl+Y belong to the document. The caller names the
// field by pushing the text's key as an id; `label` is the id within it. The frame's shared part
// is in text_field.hpp.
FieldReport multiline_field(const char* label, FieldText text, float width, std::size_t rows,
                            float font_size);

// The height multiline_field takes in this frame for the same arguments, from the rows the field
// keeps: a field not drawn in this frame keeps them too.
float multiline_field_height(const char* label, FieldText text, float width, std::size_t rows,
                             float font_size);

// The same for many fields at one text size, as a long list needs them, most of its fields out of
// sight: the text size is pushed once for all of them, and nothing else may be drawn while this
// lives.
class FieldHeights {
 public:
  explicit FieldHeights(float font_size);
  ~FieldHeights();
  FieldHeights(const FieldHeights&) = delete;
  FieldHeights& operator=(const FieldHeights&) = delete;

  // `id` is what ImGui::GetID gives for the field's label in the current id scope.
  float operator()(ImGuiID id, FieldText text, float width, std::size_t rows);

 private:
  struct Measure;
  std::unique_ptr<Measure> measure_;
};

// A single-line field of the toolkit's default item width and the window's text size, editing
// `text` in place: the multi-line field's editing, caret, selection, clipboard keys and
// composition on one row that scrolls sideways to the caret. Enter, Up, Down and the page keys do
// nothing; a paste takes its line feeds as spaces and drops its carriage returns.
FieldReport single_line_field(const char* label, FieldText text);

// What the record makes of a field's report: typing in a text of the document marks it modified
// (no snapshot), and a field that holds the keyboard is remembered with its selection, for the
// Edit menu.
void take_field_report(EditorApp& app, const TextVersion& version, const FieldReport& report);

}  // namespace qm
