#include "views/windows.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>
#include <string>

#include "commands/plot_actions.hpp"
#include "commands/search.hpp"
#include "files/files.hpp"
#include "imgui.h"
#include "views/layout.hpp"
#include "views/style.hpp"
#include "views/text_field.hpp"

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

namespace {

// "2026-12-17 21:05", in local time: when a copy was written.
std::string copy_time_text(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
#ifdef _WIN32
  if (localtime_s(&local, &seconds) != 0) return {};
#else
  if (localtime_r(&seconds, &local) == nullptr) return {};
#endif
  char text[32];
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) == 0) return {};
  return text;
}

}  // namespace

void draw_recovery_offer(EditorApp& app, RecoveryKeeper& keeper, const Services& services) {
  begin_floating("復元###recovery_offer", true);
  plain_label("保存されていない作業のコピーがあります。");
  vertical_gap(4.0f);
  std::optional<std::size_t> open;
  std::optional<std::size_t> discard;
  const auto copies = keeper.offered();
  // Columns of fixed widths, so the rows' buttons line up; a long name is cut at its column.
  if (ImGui::BeginTable("##recovery_rows", 3, ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableSetupColumn("time", ImGuiTableColumnFlags_WidthFixed, scaled(120.0f));
    ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthFixed, scaled(220.0f));
    ImGui::TableSetupColumn("actions", ImGuiTableColumnFlags_WidthFixed);
    for (std::size_t i = 0; i < copies.size(); ++i) {
      const FoundCopy& copy = copies[i];
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      plain_label(copy_time_text(copy.written).c_str());
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      plain_label(copy.document_path ? path_to_utf8(copy.document_path->filename()).c_str()
                                     : "無題");
      // Opened, such a copy gets no path: its first save asks for a name.
      if (copy.file_changed) plain_label("ファイルはその後変更されています");
      ImGui::TableNextColumn();
      const std::string row = std::to_string(i);
      if (outlined_button(("開く##recovery_open_" + row).c_str())) open = i;
      ImGui::SameLine();
      if (outlined_button(("破棄##recovery_discard_" + row).c_str())) discard = i;
    }
    ImGui::EndTable();
  }
  vertical_gap(4.0f);
  const bool close = outlined_button("閉じる##recovery_close");
  ImGui::End();
  // Acted on once the rows are drawn, as each changes the list.
  if (open) keeper.open_offered(app, *open, services);
  if (discard) keeper.discard_offered(*discard);
  if (close) keeper.close_offer();
}

}  // namespace qm
