#include "views/panels.hpp"

#include <algorithm>

#include "commands/plot_actions.hpp"
#include "core/status_text.hpp"
#include "imgui_internal.h"
#include "views/style.hpp"

namespace qm {
namespace {

constexpr ImGuiWindowFlags PANEL_FLAGS =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollbar |
    ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoFocusOnAppearing |
    ImGuiWindowFlags_NoNavFocus;

constexpr ImGuiWindowFlags FLOATING_FLAGS =
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize |
    ImGuiWindowFlags_NoSavedSettings;

float bottom_panel_height() {
  return std::max(BOTTOM_PANEL_MIN_HEIGHT, ImGui::GetTextLineHeight() + 8.0f);
}

// Panels are windows pinned to a band of the main window, always behind the floating windows.
bool begin_panel(const char* id, ImVec2 pos, ImVec2 size, ImVec2 padding) {
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
  const bool open = ImGui::Begin(id, nullptr, PANEL_FLAGS);
  ImGui::PopStyleVar(2);
  if (ImGui::IsWindowAppearing()) ImGui::BringWindowToDisplayBack(ImGui::GetCurrentWindow());
  return open;
}

// Floating windows have no close button; their own buttons or the record's flags hide them.
// Confirmations sit fixed at the centre of the main window.
void begin_floating(const char* title_and_id, bool centred) {
  ImGuiWindowFlags flags = FLOATING_FLAGS;
  if (centred) {
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    flags |= ImGuiWindowFlags_NoMove;
  }
  ImGui::Begin(title_and_id, nullptr, flags);
}

}  // namespace

void plain_label(const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colors::LABEL_TEXT);
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

void vertical_separator(float spacing) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float height = std::max(window->DC.CurrLineSize.y, ImGui::GetTextLineHeight());
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect bb(pos, ImVec2(pos.x + spacing, pos.y + height));
  ImGui::ItemSize(bb);
  if (!ImGui::ItemAdd(bb, 0)) return;
  const float x = IM_TRUNC(bb.GetCenter().x);
  window->DrawList->AddLine(ImVec2(x, bb.Min.y), ImVec2(x, bb.Max.y),
                            ImGui::GetColorU32(ImGuiCol_Separator));
}

void draw_top_panel(EditorApp&) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  begin_panel("menu_bar", viewport->Pos, ImVec2(viewport->Size.x, TOP_PANEL_HEIGHT),
              ImVec2(8.0f, 2.0f));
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

void draw_central_panel(EditorApp&, float) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const float top = viewport->Pos.y + TOP_PANEL_HEIGHT;
  const float height = viewport->Size.y - TOP_PANEL_HEIGHT - bottom_panel_height();
  begin_panel("central_panel", ImVec2(viewport->Pos.x, top), ImVec2(viewport->Size.x, height),
              ImVec2(8.0f, 8.0f));
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 column((avail.x - 10.0f) / 2.0f, avail.y);
  ImGui::BeginChild("plot_column", column);
  ImGui::EndChild();
  ImGui::SameLine(0.0f, 0.0f);
  vertical_separator(10.0f);
  ImGui::SameLine(0.0f, 0.0f);
  ImGui::BeginChild("output_column", column);
  ImGui::EndChild();
  ImGui::End();
}

void draw_search_window(EditorApp&) {
  begin_floating("文字列検索###search_window", false);
  ImGui::End();
}

void draw_replace_window(EditorApp&) {
  begin_floating("置換###replace_window", false);
  ImGui::End();
}

void draw_delete_confirm(EditorApp& app) {
  begin_floating("確認###delete_confirm", true);
  plain_label("本当にこのプロットを削除しますか？");
  if (ImGui::Button("はい##delete_yes")) confirm_pending_delete(app);
  ImGui::SameLine();
  if (ImGui::Button("いいえ##delete_no")) app.pending_delete_id.reset();
  ImGui::End();
}

void draw_unsaved_confirm(EditorApp& app, FrameOutput& output) {
  begin_floating("確認###unsaved_confirm", true);
  plain_label("ドキュメントを保存していませんがよろしいですか？");
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  ImGui::Dummy(ImVec2(std::max(ImGui::GetContentRegionAvail().x / 2.0f - 60.0f, 0.0f), 0.0f));
  ImGui::SameLine();
  if (ImGui::Button("はい##unsaved_yes")) {
    // Dropping the changes lets the close that follows go through.
    app.show_unsaved_confirm = false;
    app.is_modified = false;
    output.request_close = true;
  }
  ImGui::SameLine();
  if (ImGui::Button("いいえ##unsaved_no")) app.show_unsaved_confirm = false;
  ImGui::End();
}

}  // namespace qm
