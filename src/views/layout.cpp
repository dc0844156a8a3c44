#include "views/layout.hpp"

#include <algorithm>

#include "imgui_internal.h"
#include "views/style.hpp"

namespace qm {

void plain_label(const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colors::LABEL_TEXT);
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

void heading(const char* text) {
  ImGui::PushFont(nullptr, HEADING_TEXT_SIZE);
  ImGui::TextUnformatted(text);
  ImGui::PopFont();
}

// The dummy item brings a spacing of its own below it.
void vertical_gap(float height) {
  ImGui::Dummy(ImVec2(0.0f, std::max(height - ImGui::GetStyle().ItemSpacing.y, 0.0f)));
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

}  // namespace qm
