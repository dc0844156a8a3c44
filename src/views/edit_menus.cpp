#include "views/edit_menus.hpp"

#include "imgui.h"
#include "imgui_internal.h"
#include "views/toolkit_clipboard.hpp"

namespace qm {
namespace {

// Whether the pop-up `id` opened, or opened again, in this frame.
bool opened_this_frame(ImGuiID id) {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  for (const ImGuiPopupData& popup : g.OpenPopupStack)
    if (popup.PopupId == id) return popup.OpenFrameCount == g.FrameCount;
  return false;
}

}  // namespace

void field_context_menu(EditorApp& app, TextKey key, CharRange selection) {
  const ImGuiID menu = ImGui::GetID("##field_menu");
  const bool open = ImGui::BeginPopupContextItem("##field_menu");
  // Taken as the menu opens, not at the press: a press while another field's menu is open does
  // not reach this field, whose menu would then act on that other field's range.
  if (opened_this_frame(menu)) record_context_selection(app, selection);
  if (!open) return;
  const CharRange range = context_range(app, key);
  const bool has_range = range.first != range.second;
  const Clipboard clipboard = toolkit_clipboard();
  if (ImGui::MenuItem("切り取り (Ctrl+X)", nullptr, false, has_range))
    cut_selection(app, key, range, clipboard);
  if (ImGui::MenuItem("コピー (Ctrl+C)", nullptr, false, has_range))
    copy_selection(app, key, range, clipboard);
  if (ImGui::MenuItem("貼り付け (Ctrl+V)")) paste_clipboard(app, key, range, clipboard);
  ImGui::EndPopup();
}

void cut_in_edit_target(EditorApp& app) {
  if (const auto target = standing_edit_target(app))
    cut_selection(app, target->key, target->selection, toolkit_clipboard());
}

void copy_in_edit_target(const EditorApp& app) {
  if (const auto target = standing_edit_target(app))
    copy_selection(app, target->key, target->selection, toolkit_clipboard());
}

void paste_in_edit_target(EditorApp& app) {
  if (const auto target = standing_edit_target(app))
    paste_clipboard(app, target->key, target->selection, toolkit_clipboard());
}

}  // namespace qm
