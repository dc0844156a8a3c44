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
  plain_label(text);
  ImGui::PopFont();
}

// The dummy item brings a spacing of its own below it.
void vertical_gap(float height) {
  ImGui::Dummy(ImVec2(0.0f, std::max(scaled(height) - ImGui::GetStyle().ItemSpacing.y, 0.0f)));
}

namespace {

// Lays out `bb`, `size` large, and draws a line through its middle from `from` to `to`.
void separator_item(const ImRect& bb, ImVec2 size, ImVec2 from, ImVec2 to) {
  if (ImGui::GetCurrentWindow()->SkipItems) return;
  ImGui::ItemSize(size);
  if (!ImGui::ItemAdd(bb, 0)) return;
  ImGui::GetWindowDrawList()->AddLine(from, to, ImGui::GetColorU32(ImGuiCol_Separator));
}

}  // namespace

void vertical_separator(float spacing) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float height = std::max(window->DC.CurrLineSize.y, ImGui::GetTextLineHeight());
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect bb(pos, ImVec2(pos.x + scaled(spacing), pos.y + height));
  const float x = IM_TRUNC(bb.GetCenter().x);
  separator_item(bb, bb.GetSize(), ImVec2(x, bb.Min.y), ImVec2(x, bb.Max.y));
}

void horizontal_separator(float spacing) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 pos = window->DC.CursorPos;
  const float height = scaled(spacing);
  const ImRect bb(pos, ImVec2(std::max(window->WorkRect.Max.x, pos.x), pos.y + height));
  const float y = IM_TRUNC(bb.GetCenter().y);
  // Only its height is laid out: its width would feed a window's automatic size.
  separator_item(bb, ImVec2(0.0f, height), ImVec2(bb.Min.x, y), ImVec2(bb.Max.x, y));
}

}  // namespace qm
