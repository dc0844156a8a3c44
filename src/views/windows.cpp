#include "views/windows.hpp"

#include <algorithm>

#include "commands/plot_actions.hpp"
#include "commands/search.hpp"
#include "imgui.h"
#include "views/layout.hpp"
#include "views/style.hpp"
#include "views/widgets.hpp"

namespace qm {
namespace {

constexpr ImGuiWindowFlags FLOATING_FLAGS =
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize |
    ImGuiWindowFlags_NoSavedSettings;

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

// The toolkit's button, outlined as interactive widgets are.
bool outlined_button(const char* label) {
  const bool clicked = ImGui::Button(label);
  outline_widget(ImGui::GetWindowDrawList(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  return clicked;
}

// A label and a single-line field of the toolkit's default width on one row. The field is a
// target of the Edit menu like the document's; typing in it is no change of the document.
void labelled_field(EditorApp& app, const char* label, const char* id, FieldText text) {
  plain_label(label);
  ImGui::SameLine();
  take_field_report(app, text.version, single_line_field(id, text));
}

}  // namespace

void draw_search_window(EditorApp& app) {
  begin_floating("文字列検索###search_window", false);
  // Typing and Enter in the field do not search; only the button does.
  labelled_field(app, "検索文字列:", "##search_text", search_field_text(app));
  if (outlined_button("検索##search")) run_search(app);
  ImGui::SameLine();
  if (outlined_button("閉じる##search_close")) app.show_search_window = false;
  if (const auto line = search_result_line(app)) plain_label(line->c_str());
  ImGui::End();
}

void draw_replace_window(EditorApp& app) {
  begin_floating("置換###replace_window", false);
  labelled_field(app, "検索文字列:", "##search_text", search_field_text(app));
  labelled_field(app, "置換文字列:", "##replace_text", replace_field_text(app));
  if (outlined_button("すべて置換##replace_all")) replace_all(app);
  ImGui::SameLine();
  if (outlined_button("閉じる##replace_close")) app.show_replace_window = false;
  ImGui::End();
}

void draw_delete_confirm(EditorApp& app) {
  begin_floating("確認###delete_confirm", true);
  plain_label("本当にこのプロットを削除しますか？");
  if (outlined_button("はい##delete_yes")) confirm_pending_delete(app);
  ImGui::SameLine();
  if (outlined_button("いいえ##delete_no")) app.pending_delete_id.reset();
  ImGui::End();
}

void draw_unsaved_confirm(EditorApp& app, FrameOutput& output) {
  begin_floating("確認###unsaved_confirm", true);
  plain_label("ドキュメントを保存していませんがよろしいですか？");
  vertical_gap(8.0f);
  // The row's opening gap has no item before it to add to: the two buttons, about 120 wide
  // together, start right after it, in the middle.
  ImGui::Dummy(
      ImVec2(std::max(ImGui::GetContentRegionAvail().x / 2.0f - scaled(60.0f), 0.0f), 0.0f));
  ImGui::SameLine(0.0f, 0.0f);
  if (outlined_button("はい##unsaved_yes")) {
    // Dropping the changes lets the close that follows go through.
    app.show_unsaved_confirm = false;
    app.is_modified = false;
    output.request_close = true;
  }
  ImGui::SameLine();
  if (outlined_button("いいえ##unsaved_no")) app.show_unsaved_confirm = false;
  ImGui::End();
}

}  // namespace qm
