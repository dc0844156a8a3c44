// The program's own text field, multi-line and single-line, which edits a text of the record in
// place: every text of the document, and the search and replace strings, is drawn with it. Its
// editing model and the rows it keeps are in src/text (text_edit.hpp, field_layout.hpp,
// row_scroll.hpp); text_field.cpp puts them on the toolkit. Widths are measured ones, in the
// display's pixels; text sizes are logical pixels (see display_scale in style.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/app_state.hpp"
#include "imgui.h"
#include "platform/frame_input.hpp"
#include "text/text_layout.hpp"

namespace qm {

// The editing fields' size as handed to the toolkit. The stored size stays whatever the settings
// file held, but the toolkit asserts on sizes that are not positive and draws garbage for huge
// ones: not-a-number becomes the default 20, the rest is clamped to [6, 256].
inline constexpr float MIN_DRAWN_FONT_SIZE = 6.0f;
inline constexpr float MAX_DRAWN_FONT_SIZE = 256.0f;
float drawable_font_size(float font_size);

// What a field reports about this frame.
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
// field by pushing the text's key as an id; `label` is the id within it. What the fields share
// across a frame is at the end of this header.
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

// What the fields share across a frame: the fonts' generation, the input method's composition
// and the next wake-up.

// Called once per frame after the toolkit's new frame and before any field is drawn.
// `font_generation` moves whenever the fonts changed; the fields then measure their glyphs
// afresh.
void begin_text_fields(std::uint64_t font_generation);

// The input method's composition so far, for the field that holds the keyboard; an empty text
// ends it.
void compose_in_text_field(const CompositionEvent& composition);

// Milliseconds until a field needs another frame without any input (the caret blinks, a long
// text is still being laid out, a drag is scrolling), or -1 when none does. Valid after the
// frame's fields were drawn.
int text_fields_wake_ms();

// The memory the fields' row layouts take, in bytes.
std::size_t text_fields_layout_bytes();

// Makes every field of the current toolkit context measure its text with `widths` instead of the
// font, for tests that need texts of a shape no font gives (each character a row of its own);
// nullptr goes back to the font. The glyphs are still drawn with the font.
void measure_text_fields_with(GlyphWidths* widths);

}  // namespace qm
