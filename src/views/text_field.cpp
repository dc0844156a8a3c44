// The multi-line text field: the caller's string edited in place, wrapped at the field's width
// by TextLayout, drawn row by row (only the rows in sight), with grapheme-wise caret steps, the
// input method's composition drawn inline and the system clipboard on Ctrl+X, C and V.
//
// A field keeps its layout and caret between frames under its item id. Everything is byte
// offsets on grapheme boundaries; characters are counted only where the views want them.
#include "views/text_field.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <unordered_map>

#include "core/text.hpp"
#include "core/utf8.hpp"
#include "imgui_internal.h"
#include "text/text_layout.hpp"
#include "views/widgets.hpp"

namespace qm {
namespace {

constexpr float CARET_WIDTH = 2.0f;
constexpr double BLINK_HALF_PERIOD = 0.5;
constexpr std::int32_t SUBPIXELS = 64;  // layout widths are 1/64 px
// A text up to this size is laid out whole when it is first seen; a longer one shows the rows
// in sight at once and lays out the rest over the next frames, for this long a frame.
constexpr std::size_t WHOLE_LAYOUT_BYTES = 256 * 1024;
constexpr std::chrono::milliseconds LAYOUT_TIME_PER_FRAME{8};
// Frames drawn after a field's rows changed outside input, so that its height and then the
// scroll area's range catch up.
constexpr int SETTLE_FRAMES = 2;
// How far a drag past the field's window scrolls it per frame, per pixel past the edge.
constexpr float DRAG_SCROLL_RATE = 0.25f;
constexpr int WAKE_NOW_MS = 16;

// The converting segment is marked with a thicker underline.
constexpr float COMPOSITION_UNDERLINE = 1.0f;
constexpr float SEGMENT_UNDERLINE = 2.0f;

// The input method's composition as the active field shows it.
struct Composition {
  std::string text;
  std::size_t cursor = 0;       // bytes into text
  std::size_t segment_end = 0;  // [cursor, segment_end) is being converted

  bool open() const { return !text.empty(); }
};

// The character index of a byte offset, remembered so that the next query near it counts only
// the bytes in between: a caret in the middle of a long text costs no full count per frame.
class CharIndex {
 public:
  std::size_t at(std::string_view text, std::size_t byte) {
    byte = std::min(byte, text.size());
    if (byte >= byte_)
      chars_ += char_count(text.substr(byte_, byte - byte_));
    else
      chars_ -= char_count(text.substr(byte, byte_ - byte));
    byte_ = byte;
    return chars_;
  }
  // Called before bytes [at, at + removed) of `text` are replaced by `inserted`.
  void edit(std::string_view text, std::size_t at, std::size_t removed, std::string_view inserted) {
    if (byte_ <= at) return;
    if (byte_ < at + removed) {
      chars_ -= char_count(text.substr(at, byte_ - at));
      byte_ = at;
      return;
    }
    chars_ = chars_ - char_count(text.substr(at, removed)) + char_count(inserted);
    byte_ = byte_ - removed + inserted.size();
  }
  void forget() { byte_ = chars_ = 0; }

 private:
  std::size_t byte_ = 0;
  std::size_t chars_ = 0;
};

// The toolkit's glyph advances for the font and size pushed now.
class ToolkitWidths final : public GlyphWidths {
 public:
  ToolkitWidths() : baked_(ImGui::GetFontBaked()), scale_(ImGui::GetFontSize() / baked_->Size) {
    // Measuring a glyph need not draw it into the atlas; most of a long text is never seen.
    baked_->LoadNoRenderOnLayout = 1;
  }
  std::int32_t advance(char32_t c) override {
    const float px = baked_->GetCharAdvance(static_cast<ImWchar>(c)) * scale_;
    return static_cast<std::int32_t>(std::lround(px * SUBPIXELS));
  }

 private:
  ImFontBaked* baked_;
  float scale_;
};

float to_px(std::int32_t subpixels) { return static_cast<float>(subpixels) / SUBPIXELS; }

struct FieldState {
  TextLayout layout;
  // What the layout was made from. The text's size is kept only to catch, in test builds, a
  // change that did not move the revision.
  bool laid_out = false;
  Revision revision = 0;
  std::uint64_t font_generation = 0;
  float font_size = 0.0f;
  std::size_t size = 0;

  std::size_t caret = 0;
  std::size_t anchor = 0;  // the other end of the selection
  bool upstream = false;   // at a wrap point, the caret shows at the end of the upper row
  std::optional<std::int32_t> preferred_x;  // kept by Up, Down, Page Up and Page Down
  CharIndex chars;

  int drag_unit = 0;  // while the primary button is held: 1 characters, 2 words, 3 paragraphs
  ByteRange drag_origin;
  int last_frame = 0;

  ByteRange selection() const { return std::minmax(caret, anchor); }
  bool has_selection() const { return caret != anchor; }
};

struct FieldStore {
  std::unordered_map<ImGuiID, FieldState> fields;
  std::uint64_t font_generation = 0;
  Composition composition;
  double blink_start = 0.0;
  std::chrono::steady_clock::time_point layout_deadline;
  int settle_frames = 0;
  int wake_ms = -1;

  void wake_in(int ms) { wake_ms = wake_ms < 0 ? ms : std::min(wake_ms, ms); }
};

// One store per toolkit context, dropped with it.
FieldStore& store() {
  static std::unordered_map<ImGuiContext*, std::unique_ptr<FieldStore>> stores;
  ImGuiContext* context = ImGui::GetCurrentContext();
  auto [it, added] = stores.try_emplace(context);
  if (added) {
    it->second = std::make_unique<FieldStore>();
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_Shutdown;
    hook.Callback = [](ImGuiContext* ended, ImGuiContextHook*) { stores.erase(ended); };
    ImGui::AddContextHook(context, &hook);
  }
  return *it->second;
}

// ---------------------------------------------------------------------------------------------
// One field in one frame.

class Field {
 public:
  Field(FieldStore& store, ImGuiID id, FieldText text, float width)
      : store_(store),
        g_(*GImGui),
        window_(g_.CurrentWindow),
        id_(id),
        text_(text.bytes),
        version_(text.version),
        next_revision_(text.next_revision),
        f_(store.fields[id]),
        line_(ImGui::GetFontSize()),
        padding_(ImGui::GetStyle().FramePadding),
        width_(width) {
    f_.last_frame = g_.FrameCount;
    sync();
  }

  float height(std::size_t rows) const {
    const std::size_t shown = std::max(rows, f_.layout.row_count());
    return static_cast<float>(shown) * line_ + padding_.y * 2.0f;
  }

  FieldReport run(std::size_t rows) {
    FieldReport report;
    const std::size_t rows_sized = f_.layout.row_count();
    const ImVec2 size(width_, height(rows));
    const ImRect bb(window_->DC.CursorPos, window_->DC.CursorPos + size);
    origin_ = bb.Min + padding_;
    ImGui::ItemSize(size);
    const bool visible = ImGui::ItemAdd(bb, id_, nullptr, ImGuiItemFlags_Inputable);
    if (!visible && g_.ActiveId != id_) return report;
    [[maybe_unused]] ImGuiContext& g = g_;  // named by the hook's macro
    IMGUI_TEST_ENGINE_ITEM_INFO(id_, label_for_hooks_, g.LastItemData.StatusFlags);
    lay_out_rows_in_sight(bb);

    const ImGuiIO& io = g_.IO;
    const bool hovered = ImGui::ItemHoverable(bb, id_, g_.LastItemData.ItemFlags);
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
    const bool clicked = hovered && io.MouseClicked[0];
    const bool by_keyboard = g_.ActiveId != id_ && g_.NavActivateId == id_ &&
                             ((g_.NavActivateFlags & ImGuiActivateFlags_PreferInput) ||
                              g_.NavInputSource == ImGuiInputSource_Keyboard);
    if (g_.ActiveId != id_ && (clicked || by_keyboard)) activate();

    if (g_.ActiveId == id_) {
      claim_keys(clicked);
      g_.ActiveIdAllowOverlap = !io.MouseDown[0];
      if (io.MouseClicked[0] && !hovered) {
        ImGui::ClearActiveID();  // a click elsewhere lets go of the field
      } else {
        handle_mouse(clicked);
        if (!store_.composition.open()) handle_keys(report);
        if (g_.ActiveId == id_) handle_typing(report);
      }
    }
    const bool active = g_.ActiveId == id_;
    if (!active) f_.drag_unit = 0;

    if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right))
      report.secondary_click = selection_in_chars();
    report.focused = active;
    if (active) report.selection = selection_in_chars();

    if (visible) draw(bb, active);
    if (active) {
      if (scroll_to_caret_) scroll_to_caret();
      tell_input_method();
      wake_for_blink();
    }
    if (!f_.layout.complete()) store_.wake_in(WAKE_NOW_MS);
    if (f_.layout.row_count() != rows_sized) store_.settle_frames = SETTLE_FRAMES;
    return report;
  }

  void set_label(const char* label) { label_for_hooks_ = label; }

 private:
  // -- keeping the layout in step --------------------------------------------------------------

  void sync() {
    const bool replaced = !f_.laid_out || f_.revision != version_.revision;
    // Whatever changes a text gives it a new revision; a field that missed one would edit at
    // offsets that no longer are character boundaries.
    IM_ASSERT(replaced || f_.size == text_.size());
    const bool new_glyphs = f_.font_generation != store_.font_generation || f_.font_size != line_;
    const auto inner = static_cast<std::int32_t>(
        std::lround(std::max(width_ - padding_.x * 2.0f, 1.0f) * SUBPIXELS));
    // Japanese takes one kana's width per three bytes.
    const std::int32_t estimate = widths_.advance(U'\u3042') / 3;
    if (replaced) {
      f_.layout.set_width(inner, estimate);
      f_.layout.reset(text_);
      // A selection taken in the old bytes would mark other characters in the new ones.
      f_.caret = f_.anchor = code_point_start(text_, f_.caret);
      f_.upstream = false;
      f_.preferred_x.reset();
      f_.chars.forget();
      f_.laid_out = true;
      f_.revision = version_.revision;
      remember_text();
    } else if (!f_.layout.set_width(inner, estimate) && new_glyphs) {
      f_.layout.invalidate();
    }
    f_.font_generation = store_.font_generation;
    f_.font_size = line_;
    if (!f_.layout.complete() && text_.size() <= WHOLE_LAYOUT_BYTES)
      f_.layout.lay_out(text_, widths_, 0, f_.layout.paragraph_count());
  }

  void remember_text() { f_.size = text_.size(); }

  // Lays out the paragraphs in sight of the window, and a share of the rest.
  void lay_out_rows_in_sight(const ImRect& bb) {
    if (f_.layout.complete()) return;
    for (int pass = 0; pass < 2; ++pass) {
      const auto [first, last] = rows_in_sight(bb);
      f_.layout.lay_out(text_, widths_, f_.layout.paragraph_of_row(first),
                        f_.layout.paragraph_of_row(last) + 1);
    }
    ensure_laid_out(f_.caret);
    const auto deadline = store_.layout_deadline;
    f_.layout.lay_out_some(text_, widths_,
                           [deadline] { return std::chrono::steady_clock::now() < deadline; });
  }

  void ensure_laid_out(std::size_t offset) {
    const std::size_t p = f_.layout.paragraph_of(offset);
    f_.layout.lay_out(text_, widths_, p, p + 1);
  }

  // The rows that intersect the window's visible part, [first, last].
  std::pair<std::size_t, std::size_t> rows_in_sight(const ImRect& bb) const {
    const float top = std::max(window_->ClipRect.Min.y, bb.Min.y) - origin_.y;
    const float bottom = std::min(window_->ClipRect.Max.y, bb.Max.y) - origin_.y;
    const std::size_t count = f_.layout.row_count();
    const auto row_at = [&](float y) {
      return static_cast<std::size_t>(
          std::clamp(std::floor(y / line_), 0.0f, static_cast<float>(count - 1)));
    };
    return {row_at(top), row_at(std::max(bottom, top))};
  }

  // -- geometry ----------------------------------------------------------------------------

  std::size_t caret_row() const { return f_.layout.row_of(f_.caret, f_.upstream); }

  ByteRange row_bytes(std::size_t row) {
    ensure_laid_out(f_.layout.row(row, text_.size()).first);
    return f_.layout.row(row, text_.size());
  }

  std::int32_t x_of(std::size_t row, std::size_t offset) {
    return x_in_row(text_, row_bytes(row).first, offset, widths_);
  }

  // Whether `offset` ends `row` at a wrap point rather than at its paragraph's end.
  bool is_wrap_end(std::size_t row, std::size_t offset) {
    const ByteRange bytes = row_bytes(row);
    const std::size_t p = f_.layout.paragraph_of_row(row);
    return offset == bytes.second && bytes.second != f_.layout.paragraph(p, text_.size()).second;
  }

  // The caret stop nearest to a point in the field, and whether it ends a wrapped row.
  std::pair<std::size_t, bool> hit(ImVec2 point) {
    const std::size_t count = f_.layout.row_count();
    const float y = std::floor((point.y - origin_.y) / line_);
    const auto row = static_cast<std::size_t>(std::clamp(y, 0.0f, static_cast<float>(count - 1)));
    const ByteRange bytes = row_bytes(row);
    const auto x = static_cast<std::int32_t>(std::lround((point.x - origin_.x) * SUBPIXELS));
    const std::size_t offset = offset_in_row(text_, bytes, x, widths_);
    return {offset, is_wrap_end(row, offset)};
  }

  // The caret stop in `row` nearest to `x`.
  void place_in_row(std::size_t row, std::int32_t x) {
    const ByteRange bytes = row_bytes(row);
    f_.caret = offset_in_row(text_, bytes, x, widths_);
    f_.upstream = is_wrap_end(row, f_.caret);
  }

  ByteRange paragraph_at(std::size_t offset) const {
    return f_.layout.paragraph(f_.layout.paragraph_of(offset), text_.size());
  }

  ByteRange word_around(std::size_t offset) const {
    const ByteRange p = paragraph_at(offset);
    const std::string_view paragraph(text_.data() + p.first, p.second - p.first);
    const ByteRange word = word_at(paragraph, offset - p.first);
    return {p.first + word.first, p.first + word.second};
  }

  CharRange selection_in_chars() {
    const ByteRange bytes = f_.selection();
    const std::size_t low = f_.chars.at(text_, bytes.first);
    return {low, f_.chars.at(text_, bytes.second)};
  }

  // -- activation and input ------------------------------------------------------------------

  void activate() {
    ImGui::SetActiveID(id_, window_);
    ImGui::SetFocusID(id_, window_);
    ImGui::FocusWindow(window_);
    store_.composition = {};
    restart_blink();
  }

  void claim_keys(bool clicked) {
    static constexpr ImGuiKey OWNED[] = {
        ImGuiKey_LeftArrow, ImGuiKey_RightArrow,  ImGuiKey_UpArrow,   ImGuiKey_DownArrow,
        ImGuiKey_Home,      ImGuiKey_End,         ImGuiKey_PageUp,    ImGuiKey_PageDown,
        ImGuiKey_Enter,     ImGuiKey_KeypadEnter, ImGuiKey_Backspace, ImGuiKey_Delete,
        ImGuiKey_Escape};
    for (const ImGuiKey key : OWNED) ImGui::SetKeyOwner(key, id_);
    if (clicked) ImGui::SetKeyOwner(ImGuiKey_MouseLeft, id_);
    g_.ActiveIdUsingNavDirMask |=
        (1 << ImGuiDir_Left) | (1 << ImGuiDir_Right) | (1 << ImGuiDir_Up) | (1 << ImGuiDir_Down);
  }

  void restart_blink() { store_.blink_start = g_.Time; }

  void handle_mouse(bool clicked) {
    const ImGuiIO& io = g_.IO;
    if (clicked) {
      const auto [offset, upstream] = hit(io.MousePos);
      const int clicks = std::clamp(static_cast<int>(io.MouseClickedCount[0]), 1, 3);
      f_.drag_unit = clicks;
      if (clicks == 1 && io.KeyShift) {
        f_.caret = offset;
        f_.upstream = upstream;
        f_.drag_origin = {f_.anchor, f_.anchor};
      } else {
        f_.drag_origin = unit_at(offset, clicks);
        f_.anchor = f_.drag_origin.first;
        f_.caret = f_.drag_origin.second;
        f_.upstream = clicks == 1 && upstream;
      }
      f_.preferred_x.reset();
      restart_blink();
      return;
    }
    if (f_.drag_unit == 0) return;
    if (!io.MouseDown[0]) {
      f_.drag_unit = 0;
      return;
    }
    const auto [offset, upstream] = hit(io.MousePos);
    const ByteRange unit = unit_at(offset, f_.drag_unit);
    if (unit.first < f_.drag_origin.first) {
      f_.anchor = f_.drag_origin.second;
      f_.caret = unit.first;
    } else {
      f_.anchor = f_.drag_origin.first;
      f_.caret = std::max(unit.second, f_.drag_origin.second);
    }
    f_.upstream = f_.drag_unit == 1 && upstream;
    f_.preferred_x.reset();
    scroll_while_dragging();
  }

  // What a click selects: a caret stop, the word under the pointer, or the paragraph.
  ByteRange unit_at(std::size_t offset, int unit) const {
    if (unit == 2) {
      // The word under the pointer is the one the click's cluster belongs to.
      const ByteRange p = paragraph_at(offset);
      const std::size_t inside =
          offset < p.second || offset == p.first ? offset : previous_grapheme(text_, offset);
      return word_around(std::max(inside, p.first));
    }
    if (unit == 3) return paragraph_at(offset);
    return {offset, offset};
  }

  // A drag past the top or the bottom of the field's window scrolls it, faster the farther out.
  void scroll_while_dragging() {
    const float y = g_.IO.MousePos.y;
    float past = 0.0f;
    if (y < window_->InnerClipRect.Min.y) past = y - window_->InnerClipRect.Min.y;
    if (y > window_->InnerClipRect.Max.y) past = y - window_->InnerClipRect.Max.y;
    if (past == 0.0f) return;
    ImGui::SetScrollY(window_, window_->Scroll.y + past * DRAG_SCROLL_RATE);
    store_.wake_in(WAKE_NOW_MS);
  }

  bool pressed(ImGuiKey key) const { return ImGui::IsKeyPressed(key, ImGuiInputFlags_Repeat, id_); }

  void handle_keys(FieldReport& report) {
    const ImGuiIO& io = g_.IO;
    const bool ctrl = io.KeyCtrl && !io.KeyAlt;
    const bool shift = io.KeyShift;

    if (pressed(ImGuiKey_Escape)) {
      ImGui::ClearActiveID();
      return;
    }
    if (ctrl && pressed(ImGuiKey_A)) {
      f_.anchor = 0;
      move_to(text_.size(), true, false);
    }
    if ((ctrl && pressed(ImGuiKey_C)) || (ctrl && pressed(ImGuiKey_Insert))) copy();
    if ((ctrl && pressed(ImGuiKey_X)) || (shift && pressed(ImGuiKey_Delete))) {
      if (f_.has_selection()) {
        copy();
        replace_selection("", report);
      }
      return;
    }
    if ((ctrl && pressed(ImGuiKey_V)) || (shift && pressed(ImGuiKey_Insert))) paste(report);

    if (pressed(ImGuiKey_LeftArrow)) {
      if (f_.has_selection() && !shift)
        move_to(f_.selection().first, false, false);
      else
        move_to(ctrl ? previous_word_start(text_, f_.caret) : previous_grapheme(text_, f_.caret),
                shift, false);
    }
    if (pressed(ImGuiKey_RightArrow)) {
      if (f_.has_selection() && !shift)
        move_to(f_.selection().second, false, false);
      else
        move_to(ctrl ? next_word_end(text_, f_.caret) : next_grapheme(text_, f_.caret), shift,
                false);
    }
    if (pressed(ImGuiKey_UpArrow)) move_rows(-1, shift);
    if (pressed(ImGuiKey_DownArrow)) move_rows(1, shift);
    if (pressed(ImGuiKey_PageUp)) move_page(-1, shift);
    if (pressed(ImGuiKey_PageDown)) move_page(1, shift);
    if (pressed(ImGuiKey_Home)) {
      if (ctrl)
        move_to(0, shift, false);
      else
        move_to(row_bytes(caret_row()).first, shift, false);
    }
    if (pressed(ImGuiKey_End)) {
      if (ctrl) {
        move_to(text_.size(), shift, false);
      } else {
        const std::size_t row = caret_row();
        const std::size_t end = row_bytes(row).second;
        move_to(end, shift, is_wrap_end(row, end));
      }
    }
    if (pressed(ImGuiKey_Backspace)) {
      if (!f_.has_selection())
        f_.anchor =
            ctrl ? previous_word_start(text_, f_.caret) : previous_grapheme(text_, f_.caret);
      replace_selection("", report);
    }
    if (pressed(ImGuiKey_Delete) && !shift) {
      if (!f_.has_selection())
        f_.anchor = ctrl ? next_word_end(text_, f_.caret) : next_grapheme(text_, f_.caret);
      replace_selection("", report);
    }
    if (pressed(ImGuiKey_Enter) || pressed(ImGuiKey_KeypadEnter)) replace_selection("\n", report);
  }

  // Text typed or committed by the input method; with Ctrl held, keys are commands.
  void handle_typing(FieldReport& report) {
    ImGuiIO& io = g_.IO;
    if (io.InputQueueCharacters.empty()) return;
    std::string typed;
    if (!(io.KeyCtrl && !io.KeyAlt)) {
      for (const ImWchar c : io.InputQueueCharacters) {
        if (c < 0x20 || c == 0x7F) continue;
        char utf8[5] = {};
        const int length = ImTextCharToUtf8(utf8, static_cast<unsigned int>(c));
        typed.append(utf8, static_cast<std::size_t>(length));
      }
    }
    io.InputQueueCharacters.resize(0);
    if (!typed.empty()) replace_selection(typed, report);
  }

  void move_to(std::size_t offset, bool extend, bool upstream) {
    f_.caret = std::min(offset, text_.size());
    if (!extend) f_.anchor = f_.caret;
    f_.upstream = upstream;
    f_.preferred_x.reset();
    caret_moved();
  }

  void move_rows(std::ptrdiff_t step, bool extend) {
    const std::size_t row = caret_row();
    const std::int32_t x = f_.preferred_x ? *f_.preferred_x : x_of(row, f_.caret);
    const auto target = static_cast<std::ptrdiff_t>(row) + step;
    if (target < 0) {
      move_to(0, extend, false);
    } else if (target >= static_cast<std::ptrdiff_t>(f_.layout.row_count())) {
      move_to(text_.size(), extend, false);
    } else {
      place_in_row(static_cast<std::size_t>(target), x);
      if (!extend) f_.anchor = f_.caret;
      caret_moved();
    }
    f_.preferred_x = x;
  }

  // Moves by a window's height and scrolls by as much, so the caret keeps its place on screen.
  void move_page(std::ptrdiff_t direction, bool extend) {
    const auto rows = static_cast<std::ptrdiff_t>(
        std::max(std::floor(window_->InnerClipRect.GetHeight() / line_) - 1.0f, 1.0f));
    ImGui::SetScrollY(window_, window_->Scroll.y + static_cast<float>(direction * rows) * line_);
    move_rows(direction * rows, extend);
    scroll_to_caret_ = false;  // the scroll above keeps it in sight
  }

  void caret_moved() {
    restart_blink();
    scroll_to_caret_ = true;
  }

  void copy() {
    if (!f_.has_selection()) return;
    const ByteRange s = f_.selection();
    ImGui::SetClipboardText(text_.substr(s.first, s.second - s.first).c_str());
  }

  void paste(FieldReport& report) {
    // The backend frees the text at its next read: copy it at once.
    const char* held = ImGui::GetClipboardText();
    if (held == nullptr || held[0] == '\0') return;
    const std::string pasted(held);
    if (is_valid_utf8(pasted)) replace_selection(pasted, report);
  }

  void replace_selection(std::string_view with, FieldReport& report) {
    const auto [from, to] = f_.selection();
    if (from == to && with.empty()) return;
    f_.chars.edit(text_, from, to - from, with);
    text_.replace(from, to - from, with);
    const ByteRange touched = f_.layout.replace(text_, from, to - from, with.size());
    f_.layout.lay_out(text_, widths_, touched.first, touched.second);
    version_.revision = next_revision_++;
    version_.frozen.reset();
    f_.revision = version_.revision;
    remember_text();
    f_.caret = f_.anchor = from + with.size();
    // Text typed at the end of a row stays on that row, with the caret after it.
    const std::size_t row = f_.layout.row_of(f_.caret, true);
    f_.upstream = !with.empty() && with.back() != '\n' && is_wrap_end(row, f_.caret);
    f_.preferred_x.reset();
    report.changed = true;
    caret_moved();
  }

  // -- drawing -------------------------------------------------------------------------------

  ImVec2 caret_pos() {
    const std::size_t row = caret_row();
    std::int32_t x = x_of(row, f_.caret);
    const Composition& c = store_.composition;
    if (c.open()) x += composition_x(c.cursor);
    return ImVec2(origin_.x + to_px(x), origin_.y + static_cast<float>(row) * line_);
  }

  std::int32_t composition_x(std::size_t end) {
    const std::string_view text = store_.composition.text;
    return x_in_row(text, 0, std::min(end, text.size()), widths_);
  }

  // Draws bytes [from, to) of a row at pen position `x`, tabs as gaps; returns the pen after.
  std::int32_t draw_run(ImDrawList* list, std::string_view text, std::size_t from, std::size_t to,
                        std::int32_t x, float y, ImU32 colour) {
    std::size_t run = from;
    std::int32_t run_x = x;
    for (std::size_t pos = from; pos < to;) {
      const DecodedChar d = decode_at(text, pos);
      if (d.c == U'\t') {
        if (pos > run)
          list->AddText(nullptr, 0.0f, ImVec2(origin_.x + to_px(run_x), y), colour,
                        text.data() + run, text.data() + pos);
        x += pen_advance(d.c, x, widths_);
        run = pos + 1;
        run_x = x;
      } else {
        x += pen_advance(d.c, x, widths_);
      }
      pos += d.length;
    }
    if (to > run)
      list->AddText(nullptr, 0.0f, ImVec2(origin_.x + to_px(run_x), y), colour, text.data() + run,
                    text.data() + to);
    return x;
  }

  void draw(const ImRect& bb, bool active) {
    ImDrawList* list = window_->DrawList;
    const ImGuiStyle& style = ImGui::GetStyle();
    list->AddRectFilled(bb.Min, bb.Max, ImGui::GetColorU32(ImGuiCol_FrameBg), style.FrameRounding);

    ImRect clip = bb;
    clip.ClipWith(window_->ClipRect);
    if (clip.IsInverted()) return;
    ImGui::PushClipRect(clip.Min, clip.Max, false);

    const ImU32 text_colour = ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 selected_text = ImGui::GetColorU32(ImGuiCol_InputTextCursor);
    ImU32 selection_fill = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
    if (!active) selection_fill = ImGui::GetColorU32(ImGuiCol_TextSelectedBg, 0.5f);
    const auto [sel_from, sel_to] = f_.selection();
    const Composition& composition = store_.composition;
    const bool composing = active && composition.open();
    const std::size_t caret_row_index = caret_row();
    const std::int32_t end_mark = widths_.advance(U' ');  // a selected line feed shows this wide

    const auto [first, last] = rows_in_sight(bb);
    for (std::size_t row = first; row <= last; ++row) {
      const ByteRange bytes = row_bytes(row);
      const float y = origin_.y + static_cast<float>(row) * line_;

      // The selection goes under the text.
      if (sel_from < sel_to && sel_from <= bytes.second && sel_to >= bytes.first) {
        const std::size_t from = std::max(sel_from, bytes.first);
        const std::size_t to = std::min(sel_to, bytes.second);
        const std::int32_t x0 = x_in_row(text_, bytes.first, from, widths_);
        std::int32_t x1 = x_in_row(text_, bytes.first, to, widths_);
        if (sel_to > bytes.second) x1 += end_mark;  // `to` is the row's end then
        if (x1 > x0)
          list->AddRectFilled(ImVec2(origin_.x + to_px(x0), y),
                              ImVec2(origin_.x + to_px(x1), y + line_), selection_fill);
      }

      // The text, in up to three runs: before, inside and after the selection; the composition
      // opens a gap at the caret.
      const std::size_t split = composing && row == caret_row_index ? f_.caret : bytes.second;
      std::int32_t x = 0;
      std::size_t at = bytes.first;
      const auto draw_until = [&](std::size_t end, std::int32_t shift) {
        while (at < end) {
          const bool inside = at >= sel_from && at < sel_to;
          std::size_t stop = end;
          if (!inside && at < sel_from) stop = std::min(stop, sel_from);
          if (inside) stop = std::min(stop, sel_to);
          if (stop <= at) stop = end;
          x = draw_run(list, text_, at, stop, x + shift, y, inside ? selected_text : text_colour) -
              shift;
          at = stop;
        }
      };
      draw_until(split, 0);
      if (composing && row == caret_row_index) {
        const std::int32_t gap = draw_composition(list, x, y);
        draw_until(bytes.second, gap);
      }
    }

    if (active && caret_visible()) {
      const ImVec2 top = caret_pos();
      list->AddRectFilled(ImVec2(top.x, top.y), ImVec2(top.x + CARET_WIDTH, top.y + line_),
                          ImGui::GetColorU32(ImGuiCol_InputTextCursor));
    }
    ImGui::PopClipRect();
  }

  void scroll_to_caret() {
    const ImVec2 top = caret_pos();
    ImGui::ScrollToRectEx(window_, ImRect(top, top + ImVec2(CARET_WIDTH, line_)),
                          ImGuiScrollFlags_KeepVisibleEdgeY);
  }

  // Draws the composition at pen position `x` of a row, underlined, with the converting segment
  // underlined thicker; returns its width.
  std::int32_t draw_composition(ImDrawList* list, std::int32_t x, float y) {
    const Composition& c = store_.composition;
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    const std::int32_t width = composition_x(c.text.size());
    draw_run(list, c.text, 0, c.text.size(), x, y, colour);
    const float left = origin_.x + to_px(x);
    const float base = y + line_ - 1.0f;
    list->AddRectFilled(ImVec2(left, base - COMPOSITION_UNDERLINE),
                        ImVec2(left + to_px(width), base), colour);
    if (c.segment_end > c.cursor) {
      const float from = left + to_px(composition_x(c.cursor));
      const float to = left + to_px(composition_x(c.segment_end));
      list->AddRectFilled(ImVec2(from, base - SEGMENT_UNDERLINE), ImVec2(to, base), colour);
    }
    return width;
  }

  // Where the blink stands: [0, 0.5) s shown, [0.5, 1) s hidden.
  double blink_phase() const {
    return std::fmod(g_.Time - store_.blink_start, 2.0 * BLINK_HALF_PERIOD);
  }

  bool caret_visible() const { return blink_phase() < BLINK_HALF_PERIOD; }

  void wake_for_blink() {
    const double phase = blink_phase();
    const double wait =
        phase < BLINK_HALF_PERIOD ? BLINK_HALF_PERIOD - phase : 2.0 * BLINK_HALF_PERIOD - phase;
    store_.wake_in(static_cast<int>(std::ceil(wait * 1000.0)) + 1);
  }

  // The candidate window opens just below the caret.
  void tell_input_method() {
    const ImVec2 top = caret_pos();
    ImGuiPlatformImeData& ime = g_.PlatformImeData;
    ime.WantVisible = true;
    ime.WantTextInput = true;
    ime.InputPos = ImVec2(top.x - 1.0f, top.y);
    ime.InputLineHeight = line_;
    ime.ViewportId = window_->Viewport->ID;
  }

  FieldStore& store_;
  ImGuiContext& g_;
  ImGuiWindow* window_;
  ImGuiID id_;
  std::string& text_;
  TextVersion& version_;
  Revision& next_revision_;
  FieldState& f_;
  float line_;
  ImVec2 padding_;
  float width_;
  ImVec2 origin_;
  ToolkitWidths widths_;
  const char* label_for_hooks_ = "";
  bool scroll_to_caret_ = false;
};

}  // namespace

void begin_text_fields(std::uint64_t font_generation) {
  FieldStore& s = store();
  s.font_generation = font_generation;
  s.layout_deadline = std::chrono::steady_clock::now() + LAYOUT_TIME_PER_FRAME;
  s.wake_ms = -1;
  if (s.settle_frames > 0) {
    --s.settle_frames;
    s.wake_in(WAKE_NOW_MS);
  }
  // Fields that were not drawn in the last frames (a deleted plot) let go of their layout.
  const int frame = ImGui::GetFrameCount();
  std::erase_if(s.fields,
                [frame](const auto& entry) { return entry.second.last_frame < frame - 2; });
}

void compose_in_text_field(const CompositionEvent& event) {
  Composition& c = store().composition;
  c.text = event.text;
  const std::size_t chars = char_count(c.text);
  const std::size_t cursor =
      event.cursor < 0 ? chars : std::min(static_cast<std::size_t>(event.cursor), chars);
  const std::size_t segment =
      std::min(cursor + static_cast<std::size_t>(std::max(event.selected, 0)), chars);
  c.cursor = byte_offset_of(c.text, cursor);
  c.segment_end = byte_offset_of(c.text, segment);
}

int text_fields_wake_ms() { return store().wake_ms; }

std::size_t text_fields_layout_bytes() {
  std::size_t bytes = 0;
  for (const auto& [id, field] : store().fields) bytes += field.layout.memory_bytes();
  return bytes;
}

FieldReport multiline_field(const char* label, FieldText text, float width, std::size_t rows,
                            float font_size) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return {};
  ImGui::PushFont(nullptr, drawable_font_size(font_size));
  Field field(store(), window->GetID(label), text, width);
  field.set_label(label);
  const FieldReport report = field.run(rows);
  ImGui::PopFont();
  return report;
}

float multiline_field_height(const char* label, FieldText text, float width, std::size_t rows,
                             float font_size) {
  ImGui::PushFont(nullptr, drawable_font_size(font_size));
  const Field field(store(), ImGui::GetID(label), text, width);
  const float height = field.height(rows);
  ImGui::PopFont();
  return height;
}

}  // namespace qm
