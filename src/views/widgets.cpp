#include "views/widgets.hpp"

#include <algorithm>
#include <cstring>

#include "imgui_internal.h"
#include "views/style.hpp"

namespace qm {
namespace {

constexpr ImU32 CAPTION_COLOUR = IM_COL32(255, 255, 255, 255);
constexpr ImU32 NO_FILL = 0;

enum class Align { Centre, Left };

// How a painted widget looks, in logical pixels; the caption is placed by its anchor: centred on
// a point `drop` below the widget's centre, horizontally centred or `inset` from the left edge.
struct Look {
  ImU32 fill = NO_FILL;
  ImU32 hover_fill = NO_FILL;
  float rounding = 0.0f;
  float caption_size = WIDGET_CAPTION_SIZE;
  Align align = Align::Centre;
  float inset = 0.0f;
  float drop = 3.0f;
};

// A caption's text size, `logical_size` at the display's scale: pushed as a font size, the
// toolkit scales it, and rounds it to the whole pixels it rasterises glyphs at, as it does for
// all text, so that the glyphs are drawn as they were rasterised.
class CaptionFont {
 public:
  explicit CaptionFont(float logical_size) { ImGui::PushFont(nullptr, logical_size); }
  ~CaptionFont() { ImGui::PopFont(); }
  CaptionFont(const CaptionFont&) = delete;
  CaptionFont& operator=(const CaptionFont&) = delete;

  ImVec2 measure(const char* text, const char* end) const {
    return ImGui::GetFont()->CalcTextSizeA(ImGui::GetFontSize(), FLT_MAX, 0.0f, text, end);
  }
};

void paint_caption(const ImRect& bb, const char* text, const char* end, const Look& look) {
  const CaptionFont font(look.caption_size);
  const ImVec2 size = font.measure(text, end);
  const float x = look.align == Align::Centre ? bb.Min.x + (bb.GetWidth() - size.x) * 0.5f
                                              : bb.Min.x + scaled(look.inset);
  const float y = bb.GetCenter().y + scaled(look.drop) - size.y * 0.5f;
  ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(),
                                      ImVec2(IM_TRUNC(x), IM_TRUNC(y)), CAPTION_COLOUR, text, end);
}

// Reserves `size` (the toolkit's pixels) at the cursor and runs the toolkit's button behaviour
// on it. `highlight` fills the widget as if hovered.
bool painted_button(const char* label, ImVec2 size, const Look& look, bool highlight = false) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const ImGuiID id = window->GetID(label);
  const ImRect bb(window->DC.CursorPos, window->DC.CursorPos + size);
  ImGui::ItemSize(size);
  if (!ImGui::ItemAdd(bb, id)) return false;

  bool hovered = false;
  bool held = false;
  const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);
  const ImU32 fill = (hovered || highlight) ? look.hover_fill : look.fill;
  if (fill != NO_FILL) window->DrawList->AddRectFilled(bb.Min, bb.Max, fill, scaled(look.rounding));
  ImGui::RenderNavCursor(bb, id);
  paint_caption(bb, label, ImGui::FindRenderedTextEnd(label), look);
  [[maybe_unused]] ImGuiContext& g = *GImGui;  // named by the hook's macro
  IMGUI_TEST_ENGINE_ITEM_INFO(id, label, g.LastItemData.StatusFlags);
  return pressed;
}

ImU32 hovered_widget_fill() { return ImGui::GetColorU32(ImGuiCol_HeaderHovered); }

}  // namespace

bool square_button(const char* label) {
  return painted_button(label, scaled(ImVec2(SQUARE_BUTTON_SIZE, SQUARE_BUTTON_SIZE)),
                        Look{.fill = colors::ROW_BUTTON_FILL,
                             .hover_fill = colors::ROW_BUTTON_HOVER,
                             .rounding = 4.0f,
                             .caption_size = SQUARE_CAPTION_SIZE});
}

bool wide_button(const char* label, float width) {
  return painted_button(label, ImVec2(scaled(width), ImGui::GetFrameHeight()),
                        Look{.fill = colors::WIDE_BUTTON_FILL,
                             .hover_fill = colors::WIDE_BUTTON_HOVER,
                             .rounding = 4.0f});
}

bool menu_title_button(const char* label, bool open) {
  return painted_button(label, ImVec2(scaled(MENU_TITLE_WIDTH), ImGui::GetFrameHeight()),
                        Look{.hover_fill = hovered_widget_fill(), .rounding = 2.0f, .drop = 5.0f},
                        open);
}

bool menu_item(const char* label) {
  return painted_button(
      label, ImVec2(std::max(ImGui::GetContentRegionAvail().x, 1.0f), scaled(MENU_ITEM_HEIGHT)),
      Look{.hover_fill = hovered_widget_fill(),
           .rounding = 2.0f,
           .align = Align::Left,
           .inset = 8.0f});
}

void caption_label(const char* text, float row_height) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  const char* end = text + std::strlen(text);
  const float width = CaptionFont(WIDGET_CAPTION_SIZE).measure(text, end).x;
  const ImRect bb(window->DC.CursorPos, window->DC.CursorPos + ImVec2(width, scaled(row_height)));
  ImGui::ItemSize(bb.GetSize());
  if (!ImGui::ItemAdd(bb, 0)) return;
  paint_caption(bb, text, end, Look{.align = Align::Left});
}

}  // namespace qm
