#include "views/settings_controls.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/font_choice.hpp"
#include "core/settings.hpp"
#include "imgui_internal.h"
#include "views/item_hooks.hpp"
#include "views/menu_bar.hpp"
#include "views/style.hpp"
#include "views/widgets.hpp"

namespace qm {
namespace {

constexpr float COMBO_TEXT_SIZE = 15.0f;
constexpr float COMBO_MIN_PADDING = 6.0f;

// The drop-downs' own style: face text at 15, at least 6 of vertical padding, as high as the
// toolbar's regions, and the hovered widgets' fill on a hovered face (the theme keeps the frame
// colour of text fields there).
class ComboStyle {
 public:
  ComboStyle() {
    ImGui::PushFont(nullptr, COMBO_TEXT_SIZE);
    const float padding = std::max(scaled(COMBO_MIN_PADDING),
                                   (scaled(TOOLBAR_REGION_HEIGHT) - ImGui::GetFontSize()) * 0.5f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(ImGui::GetStyle().FramePadding.x, padding));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, ImGui::GetColorU32(ImGuiCol_HeaderHovered));
  }
  ~ComboStyle() {
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    ImGui::PopFont();
  }
  ComboStyle(const ComboStyle&) = delete;
  ComboStyle& operator=(const ComboStyle&) = delete;
};

// The toolkit's combo box, outlined as interactive widgets are and reported to the item hooks
// like the other widgets. Its list is a window begun within, so the outline goes on the
// toolbar's own drawing afterwards. `logical_width` is in logical pixels.
bool begin_combo(const char* label, const char* face, float logical_width) {
  const float width = scaled(logical_width);
  const ImGuiID id = ImGui::GetID(label);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImRect frame(pos, ImVec2(pos.x + width, pos.y + ImGui::GetFrameHeight()));
  ImDrawList* toolbar = ImGui::GetWindowDrawList();
  ImGui::SetNextItemWidth(width);
  const bool open = ImGui::BeginCombo(label, face);
  outline_widget(toolbar, frame.Min, frame.Max);
  report_item(id, label, frame);
  return open;
}

}  // namespace

const char* font_display_name(FontChoice choice) { return font_choice_info(choice).caption; }

std::string font_size_face(float size) {
  long long whole = 0;
  if (!std::isnan(size)) {
    constexpr auto low = static_cast<double>(std::numeric_limits<int>::min());
    constexpr auto high = static_cast<double>(std::numeric_limits<int>::max());
    whole = static_cast<long long>(std::clamp(std::trunc(static_cast<double>(size)), low, high));
  }
  return std::to_string(whole) + "px";
}

void draw_text_size_control(EditorApp& app,
                            const std::optional<std::filesystem::path>& settings_file) {
  caption_label("文字サイズ:", TOOLBAR_REGION_HEIGHT);
  ImGui::SameLine();
  const ComboStyle style;
  if (!begin_combo("##font_size_combo", font_size_face(app.font_size).c_str(), 70.0f)) return;
  for (const float size : FONT_SIZES) {
    const bool current = size == app.font_size;
    if (ImGui::Selectable(font_size_face(size).c_str(), current) && !current) {
      app.font_size = size;
      save_settings(settings_file, app.font_size, app.font_choice);
    }
  }
  ImGui::EndCombo();
}

void draw_font_control(EditorApp& app) {
  caption_label("フォント:", TOOLBAR_REGION_HEIGHT);
  ImGui::SameLine();
  const ComboStyle style;
  if (!begin_combo("##font_choice_combo", font_display_name(app.font_choice), 120.0f)) return;
  for (const FontChoiceInfo& font : FONT_CHOICE_TABLE) {
    const bool current = font.choice == app.font_choice;
    if (ImGui::Selectable(font.caption, current) && !current) {
      app.font_choice = font.choice;
      app.settings_changed = true;
    }
  }
  ImGui::EndCombo();
}

}  // namespace qm
