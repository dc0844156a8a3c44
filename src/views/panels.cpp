/*
 * Lays out the main window's three fixed bands as pinned toolkit windows: the menu bar along the
 * top, the status bar along the bottom, and a central panel between them split into the plot and
 * output columns. The central band's height is the viewport's height less top_panel_height and
 * bottom_panel_height, so the three draw functions share those helpers to keep the bands from
 * overlapping. Each function begins and ends its own window.
 */
#include "views/panels.hpp"

#include <algorithm>

#include "core/status_text.hpp"
#include "imgui_internal.h"
#include "views/layout.hpp"
#include "views/menu_bar.hpp"
#include "views/output_view.hpp"
#include "views/plot_list.hpp"
#include "views/style.hpp"

namespace qm {
namespace {

constexpr ImGuiWindowFlags PANEL_FLAGS =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollbar |
    ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoFocusOnAppearing |
    ImGuiWindowFlags_NoNavFocus;

constexpr float COLUMN_SEPARATOR_WIDTH = 10.0f;

float bottom_panel_height() {
  // The status line needs its text height plus the 4-pixel padding above and below it, so the band
  // grows past its minimum when the text does.
  return std::max(scaled(BOTTOM_PANEL_MIN_HEIGHT), ImGui::GetTextLineHeight() + scaled(8.0f));
}

float top_panel_height() { return scaled(TOP_PANEL_HEIGHT); }

// Panels are windows pinned to a band of the main window, always behind the floating windows.
// The padding is logical.
void begin_panel(const char* id, ImVec2 pos, ImVec2 size, ImVec2 padding) {
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, scaled(padding));
  ImGui::Begin(id, nullptr, PANEL_FLAGS);
  // The rounding and padding are read when the window begins, so they can be popped at once.
  ImGui::PopStyleVar(2);
  // Sent to the back only once, when it first appears; NoBringToFrontOnFocus keeps clicks from
  // raising it afterwards.
  if (ImGui::IsWindowAppearing()) ImGui::BringWindowToDisplayBack(ImGui::GetCurrentWindow());
}

}  // namespace

void draw_top_panel(EditorApp& app, const Services& services) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  begin_panel("menu_bar", viewport->Pos, ImVec2(viewport->Size.x, top_panel_height()),
              ImVec2(8.0f, 2.0f));
  draw_menu_bar(app, services);
  ImGui::End();
}

void draw_bottom_panel(const EditorApp& app) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const float height = bottom_panel_height();
  begin_panel("status_bar", ImVec2(viewport->Pos.x, viewport->Pos.y + viewport->Size.y - height),
              ImVec2(viewport->Size.x, height), ImVec2(8.0f, 4.0f));
  plain_label(file_status_text(app.current_path).c_str());
  ImGui::SameLine();
  vertical_separator(6.0f);
  ImGui::SameLine();
  plain_label(history_status_text(app.undo_stack.size(), app.redo_stack.size()).c_str());
  ImGui::End();
}

void draw_central_panel(EditorApp& app, float font_size) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const float top = viewport->Pos.y + top_panel_height();
  const float height = viewport->Size.y - top_panel_height() - bottom_panel_height();
  begin_panel("central_panel", ImVec2(viewport->Pos.x, top), ImVec2(viewport->Size.x, height),
              ImVec2(8.0f, 8.0f));
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // Two equal columns share what the separator leaves: 1000 wide at scale 1 gives (1000 - 10) / 2
  // = 495 each.
  const ImVec2 column((avail.x - scaled(COLUMN_SEPARATOR_WIDTH)) / 2.0f, avail.y);
  ImGui::BeginChild("plot_column", column);
  draw_plot_column(app, column.x, font_size);
  ImGui::EndChild();
  // No spacing on either side, so the separator's own width is the whole gap between the columns.
  ImGui::SameLine(0.0f, 0.0f);
  vertical_separator(COLUMN_SEPARATOR_WIDTH);
  ImGui::SameLine(0.0f, 0.0f);
  ImGui::BeginChild("output_column", column);
  draw_output_column(app, column.x, font_size);
  ImGui::EndChild();
  ImGui::End();
}

}  // namespace qm
