// The text fields' widget: the toolkit's side of the editing model (text/text_edit), of the rows
// it keeps (text/field_layout) and of where those rows lie in the scroll area (text/row_scroll).
// It reserves the field's rectangle, routes the toolkit's keys, mouse, typed text, clipboard and
// the input method's composition to the model, draws the rows in sight, the selection, the
// composition and the blinking caret, and scrolls to the caret. A single-line field is the same
// widget on one row that never wraps: it scrolls sideways instead of down, and takes no line
// feed in.
//
// Every field keeps its state in its toolkit context under its item id, which its caller derives
// from the text's key, so the state follows the text when the list moves around it. A field not
// drawn for a couple of frames lets go of it.
#include "views/text_field.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/utf8.hpp"
#include "core/clipboard_text.hpp"
#include "imgui_internal.h"
#include "text/field_layout.hpp"
#include "text/row_scroll.hpp"
#include "text/text_edit.hpp"
#include "views/style.hpp"
#include "views/toolkit_clipboard.hpp"

namespace qm {
namespace {

constexpr float CARET_WIDTH = 2.0f;  // logical pixels, as the underlines below
constexpr double BLINK_HALF_PERIOD = 0.5;
constexpr double SUBPIXELS = 64.0;  // layout widths are 1/64 px
// A long text shows the rows in sight at once and lays out the rest over the next frames, this
// long a frame for all fields together.
constexpr std::chrono::milliseconds LAYOUT_TIME_PER_FRAME{8};
// Frames drawn after a field's rows changed outside input, so that its height and then the
// scroll area's range catch up.
constexpr int SETTLE_FRAMES = 2;
// How far a drag past the field's window scrolls it per frame, per pixel past the edge.
constexpr float DRAG_SCROLL_RATE = 0.25f;
constexpr int WAKE_NOW_MS = 16;
// A single-line field's rows never wrap: wider than any text.
constexpr std::int64_t UNWRAPPED_WIDTH = std::int64_t{1} << 56;

// The converting segment is marked with a thicker underline.
constexpr float COMPOSITION_UNDERLINE = 1.0f;
constexpr float SEGMENT_UNDERLINE = 2.0f;

// A mark `logical` pixels thick (the caret, an underline) in whole pixels of the display, so that
// it stays sharp at every scale.
float mark(float logical) { return std::max(1.0f, std::round(scaled(logical))); }

std::int64_t to_subpixels(double px) { return std::llround(px * SUBPIXELS); }
double to_px(std::int64_t subpixels) { return static_cast<double>(subpixels) / SUBPIXELS; }

// The toolkit's glyph advances for the font and size pushed now.
class ToolkitWidths final : public GlyphWidths {
 public:
  ToolkitWidths() : baked_(ImGui::GetFontBaked()), scale_(ImGui::GetFontSize() / baked_->Size) {
    // Measuring a glyph need not draw it into the atlas; most of a long text is never seen.
    baked_->LoadNoRenderOnLayout = 1;
  }
  std::int32_t advance(char32_t c) override {
    const float px = baked_->GetCharAdvance(static_cast<ImWchar>(c)) * scale_;
    return static_cast<std::int32_t>(to_subpixels(static_cast<double>(px)));
  }

 private:
  ImFontBaked* baked_;
  float scale_;
};

enum class Shape { MultiLine, SingleLine };

struct FieldState {
  FieldLayout layout;
  TextEdit edit;
  RowScroll scroll;
  double scroll_x = 0.0;  // a single-line field's: pixels of its row scrolled out on the left
  std::uint64_t composition_seen = 0;  // the store's composition the model holds
  int last_frame = 0;
};

struct FieldStore {
  std::unordered_map<ImGuiID, FieldState> fields;
  std::size_t touched = 0;  // fields used in the frame so far, each counted once
  std::uint64_t font_generation = 0;
  // The input method's, for the field that holds the keyboard; counted, so that the field takes
  // each one once.
  Composition composition;
  std::uint64_t composition_serial = 1;
  double blink_start = 0.0;
  std::chrono::steady_clock::time_point layout_deadline;
  int settle_frames = 0;
  int wake_ms = -1;
  GlyphWidths* test_widths = nullptr;

  void wake_in(int ms) { wake_ms = wake_ms < 0 ? ms : std::min(wake_ms, ms); }
};

// The store lives in its toolkit context, as the toolkit's own text input keeps its state, and
// is owned by a hook that frees it when the context shuts down.
constexpr ImGuiID STORE_HOOK_OWNER = 0x716D7466;  // "qmtf"

FieldStore& store() {
  ImGuiContext& g = *GImGui;
  for (const ImGuiContextHook& hook : g.Hooks)
    if (hook.Owner == STORE_HOOK_OWNER && hook.Type == ImGuiContextHookType_Shutdown)
      return *static_cast<FieldStore*>(hook.UserData);
  auto made = std::make_unique<FieldStore>();
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_Shutdown;
  hook.Owner = STORE_HOOK_OWNER;
  hook.UserData = made.get();
  hook.Callback = [](ImGuiContext*, ImGuiContextHook* self) {
    delete static_cast<FieldStore*>(self->UserData);
  };
  ImGui::AddContextHook(&g, &hook);
  return *made.release();
}

// The field's state under `id`, its rows brought in step with its text, the fonts and `width`
// for this frame.
// What a field's layout follows at the current font, for fields of `width` and `shape`; the
// text's revision is left for field_state.
FieldLayout::Source layout_source(const FieldStore& s, float width, GlyphWidths& widths,
                                  Shape shape) {
  const float padding = ImGui::GetStyle().FramePadding.x;
  return {
      .glyphs = s.font_generation,
      .font_size = to_subpixels(ImGui::GetFontSize()),
      .width = shape == Shape::SingleLine ? UNWRAPPED_WIDTH
                                          : to_subpixels(std::max(width - padding * 2.0f, 1.0f)),
      // Japanese takes one kana's width per three bytes.
      .estimate_per_byte = widths.advance(U'\u3042') / 3,
  };
}

FieldState& field_state(FieldStore& s, ImGuiID id, const FieldText& text,
                        FieldLayout::Source source, GlyphWidths& widths) {
  FieldState& state = s.fields[id];
  const int frame = ImGui::GetFrameCount();
  if (state.last_frame != frame) ++s.touched;
  state.last_frame = frame;
  // Whatever changes a text gives it a new revision; a field that missed one would edit at
  // offsets that no longer are character boundaries.
  IM_ASSERT(!state.layout.follows(text.version.revision) ||
            state.layout.text_size() == text.bytes.size());
  source.revision = text.version.revision;
  if (state.layout.sync(text.bytes, source, widths) == FieldLayout::Change::Text)
    state.edit.text_replaced(text.bytes);
  return state;
}

FieldState& field_state(FieldStore& s, ImGuiID id, const FieldText& text, float width,
                        GlyphWidths& widths, Shape shape) {
  return field_state(s, id, text, layout_source(s, width, widths, shape), widths);
}

float field_height(const FieldState& state, std::size_t min_rows) {
  return static_cast<float>(RowScroll::height_for(std::max(min_rows, state.layout.row_count()),
                                                  ImGui::GetFontSize(),
                                                  ImGui::GetStyle().FramePadding.y * 2.0f));
}

// ---------------------------------------------------------------------------------------------
// One field in one frame.

class Field {
 public:
  Field(FieldStore& store, FieldState& state, ImGuiID id, FieldText text, float width,
        GlyphWidths& widths, Shape shape)
      : store_(store),
        state_(state),
        edit_(state.edit),
        scroll_(state.scroll),
        g_(*GImGui),
        window_(g_.CurrentWindow),
        id_(id),
        version_(text.version),
        next_revision_(text.next_revision),
        text_{text.bytes, state.layout, widths},
        line_(ImGui::GetFontSize()),
        padding_(ImGui::GetStyle().FramePadding),
        width_(width),
        single_line_(shape == Shape::SingleLine) {}

  FieldReport run(std::size_t min_rows, const char* label) {
    min_rows_ = min_rows;
    FieldReport report;
    const std::size_t rows_sized = row_count();
    update_rows();
    const float height =
        single_line_ ? line_ + padding_.y * 2.0f : static_cast<float>(scroll_.height());
    const ImVec2 size(width_, height);
    bb_ = ImRect(window_->DC.CursorPos, window_->DC.CursorPos + size);
    origin_x_ = static_cast<double>(bb_.Min.x + padding_.x) - state_.scroll_x;
    origin_y_ = static_cast<double>(bb_.Min.y + padding_.y);
    follow_scroll();
    // A single-line field lines its text up with a label on its row, as the toolkit's do.
    ImGui::ItemSize(size, single_line_ ? padding_.y : -1.0f);
    const bool visible = ImGui::ItemAdd(bb_, id_, nullptr, ImGuiItemFlags_Inputable);
    if (!visible && g_.ActiveId != id_) return report;
    [[maybe_unused]] ImGuiContext& g = g_;  // named by the hook's macro
    IMGUI_TEST_ENGINE_ITEM_INFO(id_, label, g.LastItemData.StatusFlags);
    lay_out_rows_in_sight();

    const ImGuiIO& io = g_.IO;
    const bool hovered = ImGui::ItemHoverable(bb_, id_, g_.LastItemData.ItemFlags);
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
    const bool clicked = hovered && io.MouseClicked[0];
    const bool by_keyboard = g_.ActiveId != id_ && g_.NavActivateId == id_ &&
                             ((g_.NavActivateFlags & ImGuiActivateFlags_PreferInput) ||
                              g_.NavInputSource == ImGuiInputSource_Keyboard);
    if (g_.ActiveId != id_ && (clicked || by_keyboard)) activate();

    if (g_.ActiveId == id_) {
      claim_keys(clicked);
      take_composition();
      g_.ActiveIdAllowOverlap = !io.MouseDown[0];
      if (io.MouseClicked[0] && !hovered) {
        ImGui::ClearActiveID();  // a click elsewhere lets go of the field
      } else {
        handle_mouse(clicked);
        if (!edit_.composition().open()) handle_keys(report);
        if (g_.ActiveId == id_) handle_typing(report);
      }
    }
    const bool active = g_.ActiveId == id_;
    if (!active) {
      edit_.release();
      if (edit_.composition().open()) edit_.compose({});
      if (single_line_) state_.scroll_x = 0.0;  // shown from its start again
    }
    update_rows();

    report.focused = active;
    report.selection = edit_.selection_in_chars(text_.bytes);

    if (active && single_line_) keep_caret_in_row_view(report.changed);
    if (visible) draw(active);
    if (active) {
      if (scroll_to_caret_) scroll_to_caret();
      tell_input_method();
      wake_for_blink();
    }
    recentre();
    if (!text_.layout.complete()) store_.wake_in(WAKE_NOW_MS);
    if (row_count() != rows_sized) store_.settle_frames = SETTLE_FRAMES;
    return report;
  }

 private:
  // -- rows and where they lie ---------------------------------------------------------------

  std::size_t row_count() const { return text_.layout.row_count(); }

  void update_rows() {
    if (single_line_) return;
    scroll_.set_rows(std::max(min_rows_, row_count()), line_, padding_.y * 2.0f);
  }

  // The view, in pixels below the text's origin.
  double view_top() const { return static_cast<double>(window_->ClipRect.Min.y) - origin_y_; }
  double view_bottom() const { return static_cast<double>(window_->ClipRect.Max.y) - origin_y_; }

  // The field's edges in sight show its first and last rows, and a held scrollbar thumb moves
  // through the whole text.
  void follow_scroll() {
    if (single_line_) return;
    scroll_.show_edges(view_top(), view_bottom());
    // The window named its scrollbar at the bottom of its id stack; the field stands on ids of
    // its own, where GetWindowScrollbarID would name something else.
    const ImGuiID scrollbar = ImHashStr("#SCROLLY", 0, window_->IDStack.front());
    const bool thumb_held = g_.ActiveId != 0 && g_.ActiveId == scrollbar;
    const double fraction =
        window_->ScrollMax.y > 0.0f
            ? static_cast<double>(window_->Scroll.y) / static_cast<double>(window_->ScrollMax.y)
            : 0.0;
    scroll_.follow_thumb(thumb_held, fraction, view_top(), view_bottom());
  }

  // Moves the window of rows when the view came near its edges.
  void recentre() {
    if (single_line_) return;
    if (const auto target =
            scroll_.recentre(view_top(), view_bottom(), window_->Scroll.y, window_->ScrollMax.y))
      rebase_scroll(*target, Request::Shift);
  }

  enum class Request { Shift, Drop };

  // The window of rows moved: the offset moves with it at once, not as a request for the next
  // frame that the wheel or the scrollbar could override, so that what the toolkit and the next
  // frame's input see always agrees with the base. A scroll asked for earlier in this frame (a
  // page, a drag) was meant in the former rows and shifts with them, or gives way to the caret.
  // This frame was laid out with the former offset; the origin follows for what is left to place
  // (the input method's rectangle).
  void rebase_scroll(double target, Request request) {
    const auto former = static_cast<double>(window_->Scroll.y);
    window_->Scroll.y = static_cast<float>(target);
    if (request == Request::Drop)
      window_->ScrollTarget.y = FLT_MAX;
    else if (window_->ScrollTarget.y < FLT_MAX)
      window_->ScrollTarget.y =
          static_cast<float>(static_cast<double>(window_->ScrollTarget.y) - (former - target));
    origin_y_ += former - target;
    store_.wake_in(WAKE_NOW_MS);
  }

  float row_y(std::size_t row) const {
    const double y = single_line_ ? static_cast<double>(row) * static_cast<double>(line_)
                                  : scroll_.y_of(row);
    return static_cast<float>(origin_y_ + y);
  }

  // The rows that intersect the window's visible part, [first, last].
  std::pair<std::size_t, std::size_t> rows_in_sight() const {
    if (single_line_) return {0, 0};
    const double top =
        static_cast<double>(std::max(window_->ClipRect.Min.y, bb_.Min.y)) - origin_y_;
    const double bottom =
        static_cast<double>(std::min(window_->ClipRect.Max.y, bb_.Max.y)) - origin_y_;
    const std::size_t last_row = row_count() - 1;
    return {std::min(scroll_.row_at(top), last_row),
            std::min(scroll_.row_at(std::max(bottom, top)), last_row)};
  }

  // Lays out the paragraphs in sight of the window, the caret's, and a share of the rest.
  void lay_out_rows_in_sight() {
    if (text_.layout.complete()) return;
    for (int pass = 0; pass < 2; ++pass) {
      const auto [first, last] = rows_in_sight();
      text_.layout.lay_out_rows(text_.bytes, text_.widths, first, last);
      update_rows();
    }
    text_.layout.lay_out_at(text_.bytes, text_.widths, edit_.caret());
    const auto deadline = store_.layout_deadline;
    text_.layout.lay_out_some(text_.bytes, text_.widths,
                              [deadline] { return std::chrono::steady_clock::now() < deadline; });
    update_rows();
  }

  RowPoint point_at(ImVec2 pos) const {
    const std::size_t row =
        single_line_ ? 0 : scroll_.row_at(static_cast<double>(pos.y) - origin_y_);
    return {std::min(row, row_count() - 1), to_subpixels(static_cast<double>(pos.x) - origin_x_)};
  }

  // The caret's top, kept inside the field: a caret after spaces that hang past the edge shows
  // at the edge.
  ImVec2 caret_pos() {
    const double x = origin_x_ + to_px(edit_.caret_x(text_));
    return ImVec2(
        static_cast<float>(std::min(x, static_cast<double>(bb_.Max.x - mark(CARET_WIDTH)))),
        row_y(edit_.caret_row(text_)));
  }

  // -- activation and input ------------------------------------------------------------------

  void activate() {
    ImGui::SetActiveID(id_, window_);
    ImGui::SetFocusID(id_, window_);
    ImGui::FocusWindow(window_);
    store_.composition = {};
    ++store_.composition_serial;
    restart_blink();
  }

  void take_composition() {
    if (state_.composition_seen == store_.composition_serial) return;
    edit_.compose(store_.composition);
    state_.composition_seen = store_.composition_serial;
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

  // What the model did: an edit gives the text a new revision, and the caret that moved blinks
  // afresh and is scrolled to.
  void apply(const EditResult& result, FieldReport& report) {
    if (result.changed) {
      version_.revision = next_revision_++;
      version_.frozen.reset();
      text_.layout.adopt_revision(version_.revision);
      report.changed = true;
    }
    if (result.moved || result.changed) {
      restart_blink();
      scroll_to_caret_ = true;
    }
  }

  void handle_mouse(bool clicked) {
    const ImGuiIO& io = g_.IO;
    if (clicked) {
      edit_.press(text_, point_at(io.MousePos), io.MouseClickedCount[0], io.KeyShift);
      restart_blink();
      return;
    }
    if (!edit_.dragging()) return;
    if (!io.MouseDown[0]) {
      edit_.release();
      return;
    }
    edit_.drag(text_, point_at(io.MousePos));
    scroll_while_dragging();
  }

  // A drag past the top or the bottom of the field's window scrolls it, faster the farther out;
  // past a single-line field's ends, the caret follows the pointer out and the row with it.
  void scroll_while_dragging() {
    if (single_line_) {
      const float x = g_.IO.MousePos.x;
      if (x < bb_.Min.x || x > bb_.Max.x) store_.wake_in(WAKE_NOW_MS);
      return;
    }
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
    if (ctrl && pressed(ImGuiKey_A)) apply(edit_.select_all(text_), report);
    if ((ctrl && pressed(ImGuiKey_C)) || (ctrl && pressed(ImGuiKey_Insert))) copy();
    if ((ctrl && pressed(ImGuiKey_X)) || (shift && pressed(ImGuiKey_Delete))) {
      if (copy()) apply(edit_.replace_selection(text_, ""), report);
      return;
    }
    if ((ctrl && pressed(ImGuiKey_V)) || (shift && pressed(ImGuiKey_Insert))) paste(report);

    static constexpr std::pair<ImGuiKey, EditKey> KEYS[] = {
        {ImGuiKey_LeftArrow, EditKey::Left},      {ImGuiKey_RightArrow, EditKey::Right},
        {ImGuiKey_UpArrow, EditKey::Up},          {ImGuiKey_DownArrow, EditKey::Down},
        {ImGuiKey_PageUp, EditKey::PageUp},       {ImGuiKey_PageDown, EditKey::PageDown},
        {ImGuiKey_Home, EditKey::Home},           {ImGuiKey_End, EditKey::End},
        {ImGuiKey_Backspace, EditKey::Backspace}, {ImGuiKey_Delete, EditKey::Delete},
        {ImGuiKey_Enter, EditKey::Enter},         {ImGuiKey_KeypadEnter, EditKey::Enter},
    };
    const EditMods mods{.ctrl = ctrl, .shift = shift};
    for (const auto& [toolkit_key, key] : KEYS) {
      if (!pressed(toolkit_key)) continue;
      if (key == EditKey::Delete && shift) continue;  // Shift+Delete cuts, above
      if (single_line_ && !moves_within_row(key)) continue;
      if (key == EditKey::PageUp || key == EditKey::PageDown) {
        move_page(key, mods, report);
        continue;
      }
      apply(edit_.key(text_, key, mods), report);
    }
  }

  // Moves by a window's height and scrolls by as much, so the caret keeps its place on screen.
  void move_page(EditKey key, EditMods mods, FieldReport& report) {
    const double rows = std::max(
        std::floor(static_cast<double>(window_->InnerClipRect.GetHeight() / line_)) - 1.0, 1.0);
    apply(edit_.key(text_, key, mods, static_cast<std::size_t>(rows)), report);
    const double direction = key == EditKey::PageUp ? -1.0 : 1.0;
    ImGui::SetScrollY(window_, static_cast<float>(static_cast<double>(window_->Scroll.y) +
                                                  direction * rows * static_cast<double>(line_)));
    // The scroll above keeps the caret in sight, unless the caret was far from the view, beyond
    // the window of rows.
    const std::size_t row = edit_.caret_row(text_);
    scroll_to_caret_ = row < scroll_.base() || row - scroll_.base() >= scroll_.window_rows();
  }

  // Text typed or committed by the input method; with Ctrl held, keys are commands.
  void handle_typing(FieldReport& report) {
    ImGuiIO& io = g_.IO;
    if (io.InputQueueCharacters.empty()) return;
    std::string typed;
    if (!(io.KeyCtrl && !io.KeyAlt)) {
      for (const ImWchar c : io.InputQueueCharacters) {
        const auto code = static_cast<char32_t>(c);
        const bool scalar = code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (code < 0x20 || code == 0x7F || !scalar) continue;
        append_utf8(typed, code);
      }
    }
    io.InputQueueCharacters.resize(0);
    if (!typed.empty()) apply(edit_.type(text_, typed), report);
  }

  // Whether the selection went to the clipboard: a cut takes out only what the clipboard holds.
  bool copy() { return hand_to_clipboard(toolkit_clipboard(), edit_.selected(text_.bytes)); }

  void paste(FieldReport& report) {
    const std::optional<std::string> pasted = text_to_paste(
        toolkit_clipboard(), single_line_ ? PasteLines::OneLine : PasteLines::AsTheyAre);
    if (pasted) apply(edit_.type(text_, *pasted), report);
  }

  // Whether a key does anything on a single row: Enter, Up, Down and the page keys do not.
  static bool moves_within_row(EditKey key) {
    switch (key) {
      case EditKey::Up:
      case EditKey::Down:
      case EditKey::PageUp:
      case EditKey::PageDown:
      case EditKey::Enter:
        return false;
      default:
        return true;
    }
  }

  // Scrolls a single-line field's row sideways just enough to show the caret; after an edit,
  // no further than the text's end, so that a shortened text fills the field again.
  void keep_caret_in_row_view(bool edited) {
    const double inner = std::max(static_cast<double>(width_ - padding_.x * 2.0f), 1.0);
    const auto caret_width = static_cast<double>(mark(CARET_WIDTH));
    const double caret = to_px(edit_.caret_x(text_));
    double scroll = state_.scroll_x;
    if (caret - scroll > inner - caret_width) scroll = caret - inner + caret_width;
    if (edited) {
      const ByteRange row = text_.layout.row(text_.bytes, text_.widths, 0);
      const double end = to_px(x_in_row(text_.bytes, row.first, row.second, text_.widths));
      scroll = std::min(scroll, std::max(std::max(end, caret) + caret_width - inner, 0.0));
    }
    scroll = std::max(std::min(scroll, caret), 0.0);
    origin_x_ += state_.scroll_x - scroll;
    state_.scroll_x = scroll;
  }

  void scroll_to_caret() {
    const std::size_t row = edit_.caret_row(text_);
    if (const auto target = scroll_.bring_into_view(row, view_top(), view_bottom(),
                                                    window_->Scroll.y, window_->ScrollMax.y)) {
      rebase_scroll(*target, Request::Drop);
      return;
    }
    const ImVec2 top = caret_pos();
    ImGui::ScrollToRectEx(window_, ImRect(top, top + ImVec2(mark(CARET_WIDTH), line_)),
                          ImGuiScrollFlags_KeepVisibleEdgeY);
  }

  // -- drawing -------------------------------------------------------------------------------

  std::int64_t composition_x(std::size_t end) {
    const std::string_view text = edit_.composition().text;
    return x_in_row(text, 0, std::min(end, text.size()), text_.widths);
  }

  // Draws bytes [from, to) of a row at pen position `x`, tabs as gaps; returns the pen after, or
  // a pen past the clip's right edge once the rest cannot show.
  std::int64_t draw_run(ImDrawList* list, std::string_view text, std::size_t from, std::size_t to,
                        std::int64_t x, float y, ImU32 colour) {
    const std::int64_t right =
        to_subpixels(static_cast<double>(list->GetClipRectMax().x) - origin_x_);
    const auto put = [&](std::size_t begin, std::size_t end, std::int64_t at) {
      if (end > begin)
        list->AddText(nullptr, 0.0f, ImVec2(static_cast<float>(origin_x_ + to_px(at)), y), colour,
                      text.data() + begin, text.data() + end);
    };
    std::size_t run = from;
    std::int64_t run_x = x;
    for (std::size_t pos = from; pos < to;) {
      if (x > right) {
        put(run, pos, run_x);
        return x;
      }
      const DecodedChar d = decode_at(text, pos);
      x += pen_advance(d.c, x, text_.widths);
      if (d.c == U'\t') {
        put(run, pos, run_x);
        run = pos + 1;
        run_x = x;
      }
      pos += d.length;
    }
    put(run, to, run_x);
    return x;
  }

  void draw(bool active) {
    ImDrawList* list = window_->DrawList;
    const ImGuiStyle& style = ImGui::GetStyle();
    list->AddRectFilled(bb_.Min, bb_.Max, ImGui::GetColorU32(ImGuiCol_FrameBg),
                        style.FrameRounding);
    outline_widget(list, bb_.Min, bb_.Max);

    ImRect clip = bb_;
    clip.ClipWith(window_->ClipRect);
    if (clip.IsInverted()) return;
    ImGui::PushClipRect(clip.Min, clip.Max, false);

    const ImU32 text_colour = ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 selected_text = ImGui::GetColorU32(ImGuiCol_InputTextCursor);
    ImU32 selection_fill = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
    if (!active) selection_fill = ImGui::GetColorU32(ImGuiCol_TextSelectedBg, 0.5f);
    const auto [sel_from, sel_to] = edit_.selection();
    const Composition& composition = edit_.composition();
    const bool composing = active && composition.open();
    const std::size_t caret_row = edit_.caret_row(text_);
    const std::int64_t end_mark = text_.widths.advance(U' ');  // a selected line feed is this wide
    const std::string_view bytes = text_.bytes;
    const double x_origin = origin_x_;

    const auto [first, last] = rows_in_sight();
    for (std::size_t row = first; row <= last; ++row) {
      const ByteRange range = text_.layout.row(bytes, text_.widths, row);
      const float y = row_y(row);

      // The selection goes under the text.
      if (sel_from < sel_to && sel_from <= range.second && sel_to >= range.first) {
        const std::size_t from = std::max(sel_from, range.first);
        const std::size_t to = std::min(sel_to, range.second);
        const std::int64_t x0 = x_in_row(bytes, range.first, from, text_.widths);
        std::int64_t x1 = x_in_row(bytes, range.first, to, text_.widths);
        if (sel_to > range.second) x1 += end_mark;  // `to` is the row's end then
        if (x1 > x0)
          list->AddRectFilled(ImVec2(static_cast<float>(x_origin + to_px(x0)), y),
                              ImVec2(static_cast<float>(x_origin + to_px(x1)), y + line_),
                              selection_fill);
      }

      // The text, in up to three runs: before, inside and after the selection; the composition
      // opens a gap at the caret.
      const std::size_t split = composing && row == caret_row ? edit_.caret() : range.second;
      std::int64_t x = 0;
      std::size_t at = range.first;
      const auto draw_until = [&](std::size_t end, std::int64_t shift) {
        while (at < end) {
          const bool inside = at >= sel_from && at < sel_to;
          std::size_t stop = end;
          if (!inside && at < sel_from) stop = std::min(stop, sel_from);
          if (inside) stop = std::min(stop, sel_to);
          if (stop <= at) stop = end;
          x = draw_run(list, bytes, at, stop, x + shift, y, inside ? selected_text : text_colour) -
              shift;
          at = stop;
        }
      };
      draw_until(split, 0);
      if (composing && row == caret_row) {
        const std::int64_t gap = draw_composition(list, x, y);
        draw_until(range.second, gap);
      }
    }

    if (active && caret_visible()) {
      const ImVec2 top = caret_pos();
      list->AddRectFilled(top, ImVec2(top.x + mark(CARET_WIDTH), top.y + line_),
                          ImGui::GetColorU32(ImGuiCol_InputTextCursor));
    }
    ImGui::PopClipRect();
  }

  // Draws the composition at pen position `x` of a row, underlined, with the converting segment
  // underlined thicker; returns its width.
  std::int64_t draw_composition(ImDrawList* list, std::int64_t x, float y) {
    const Composition& c = edit_.composition();
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    const std::int64_t width = composition_x(c.text.size());
    draw_run(list, c.text, 0, c.text.size(), x, y, colour);
    const double left = origin_x_ + to_px(x);
    const float base = y + line_ - mark(1.0f);
    list->AddRectFilled(ImVec2(static_cast<float>(left), base - mark(COMPOSITION_UNDERLINE)),
                        ImVec2(static_cast<float>(left + to_px(width)), base), colour);
    if (c.segment_end > c.cursor) {
      const double from = left + to_px(composition_x(c.cursor));
      const double to = left + to_px(composition_x(c.segment_end));
      list->AddRectFilled(ImVec2(static_cast<float>(from), base - mark(SEGMENT_UNDERLINE)),
                          ImVec2(static_cast<float>(to), base), colour);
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

  // The candidate window opens just below the caret, which is kept inside the field: a caret
  // scrolled out of a tall field would hand the system a position far off any screen.
  void tell_input_method() {
    ImVec2 top = caret_pos();
    top.y = std::clamp(top.y, bb_.Min.y, std::max(bb_.Max.y - line_, bb_.Min.y));
    ImGuiPlatformImeData& ime = g_.PlatformImeData;
    ime.WantVisible = true;
    ime.WantTextInput = true;
    ime.InputPos = ImVec2(top.x - mark(1.0f), top.y);
    ime.InputLineHeight = line_;
    ime.ViewportId = window_->Viewport->ID;
  }

  FieldStore& store_;
  FieldState& state_;
  TextEdit& edit_;
  RowScroll& scroll_;
  ImGuiContext& g_;
  ImGuiWindow* window_;
  ImGuiID id_;
  TextVersion& version_;
  Revision& next_revision_;
  TextEdit::Text text_;
  float line_;
  ImVec2 padding_;
  float width_;
  bool single_line_;
  std::size_t min_rows_ = 0;
  ImRect bb_;
  double origin_x_ = 0.0;  // the text's origin: the top of row scroll_.base()
  double origin_y_ = 0.0;
  bool scroll_to_caret_ = false;
};

}  // namespace

float drawable_font_size(float font_size) {
  if (std::isnan(font_size)) return AppSettings{}.font_size;
  return std::clamp(font_size, MIN_DRAWN_FONT_SIZE, MAX_DRAWN_FONT_SIZE);
}

void push_text_id(TextKey key) {
  const auto* bytes = reinterpret_cast<const char*>(&key);
  ImGui::PushID(bytes, bytes + sizeof key);
}

FieldText plot_field_text(EditorApp& app, PlotFragment& plot) {
  return FieldText{plot.text, plot.version, app.next_revision};
}

FieldText output_field_text(EditorApp& app) {
  return FieldText{app.composed_text, app.composed_version, app.next_revision};
}

FieldText search_field_text(EditorApp& app) {
  return FieldText{app.search_text, app.search_version, app.next_revision};
}

FieldText replace_field_text(EditorApp& app) {
  return FieldText{app.replace_text, app.replace_version, app.next_revision};
}

void take_field_report(EditorApp& app, const TextVersion& version, const FieldReport& report) {
  if (report.changed && is_document_text(version.key)) app.is_modified = true;
  if (report.focused)
    app.keyboard_field = FieldSelection{version.key, report.selection, version.revision};
}

void begin_text_fields(std::uint64_t font_generation) {
  FieldStore& s = store();
  s.font_generation = font_generation;
  s.layout_deadline = std::chrono::steady_clock::now() + LAYOUT_TIME_PER_FRAME;
  s.wake_ms = -1;
  if (s.settle_frames > 0) {
    --s.settle_frames;
    s.wake_in(WAKE_NOW_MS);
  }
  // Fields that were not drawn in the last frames (a deleted plot) let go of their state. When
  // the last frame used every field there is none to look for.
  const bool all_used = std::exchange(s.touched, 0) == s.fields.size();
  if (all_used) return;
  const int frame = ImGui::GetFrameCount();
  std::erase_if(s.fields,
                [frame](const auto& entry) { return entry.second.last_frame < frame - 2; });
}

void compose_in_text_field(const CompositionEvent& event) {
  FieldStore& s = store();
  s.composition = Composition::from_report(event.text, event.cursor, event.selected);
  ++s.composition_serial;
}

int text_fields_wake_ms() { return store().wake_ms; }

std::size_t text_fields_layout_bytes() {
  std::size_t bytes = 0;
  for (const auto& [id, field] : store().fields) bytes += field.layout.memory_bytes();
  return bytes;
}

void measure_text_fields_with(GlyphWidths* widths) { store().test_widths = widths; }

namespace {

FieldReport text_field(const char* label, FieldText text, float width, std::size_t rows,
                       Shape shape) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return {};
  FieldStore& s = store();
  const ImGuiID id = window->GetID(label);
  ToolkitWidths font_widths;
  GlyphWidths& widths = s.test_widths != nullptr ? *s.test_widths : font_widths;
  FieldState& state = field_state(s, id, text, width, widths, shape);
  return Field(s, state, id, text, width, widths, shape).run(rows, label);
}

}  // namespace

FieldReport multiline_field(const char* label, FieldText text, float width, std::size_t rows,
                            float font_size) {
  ImGui::PushFont(nullptr, drawable_font_size(font_size));
  const FieldReport report = text_field(label, text, width, rows, Shape::MultiLine);
  ImGui::PopFont();
  return report;
}

FieldReport single_line_field(const char* label, FieldText text) {
  return text_field(label, text, ImGui::CalcItemWidth(), 1, Shape::SingleLine);
}

float multiline_field_height(const char* label, FieldText text, float width, std::size_t rows,
                             float font_size) {
  FieldHeights heights(font_size);
  return heights(ImGui::GetID(label), text, width, rows);
}

struct FieldHeights::Measure {
  explicit Measure(GlyphWidths* test_widths)
      : widths(test_widths != nullptr ? *test_widths : font_widths) {}

  ToolkitWidths font_widths;  // of the font pushed before
  GlyphWidths& widths;
  float width = -1.0f;  // that `source` was made for
  FieldLayout::Source source;
};

FieldHeights::FieldHeights(float font_size) {
  ImGui::PushFont(nullptr, drawable_font_size(font_size));
  measure_ = std::make_unique<Measure>(store().test_widths);
}

FieldHeights::~FieldHeights() { ImGui::PopFont(); }

float FieldHeights::operator()(ImGuiID id, FieldText text, float width, std::size_t rows) {
  FieldStore& s = store();
  Measure& m = *measure_;
  if (width != m.width) {
    m.source = layout_source(s, width, m.widths, Shape::MultiLine);
    m.width = width;
  }
  return field_height(field_state(s, id, text, m.source, m.widths), rows);
}

}  // namespace qm
