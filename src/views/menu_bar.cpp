#include "views/menu_bar.hpp"

#include <algorithm>
#include <cfloat>

#include "commands/generate.hpp"
#include "core/history.hpp"
#include "document/file_commands.hpp"
#include "imgui_internal.h"
#include "views/edit_menus.hpp"
#include "views/layout.hpp"
#include "views/settings_controls.hpp"
#include "views/style.hpp"
#include "views/widgets.hpp"

namespace qm {
namespace {

constexpr float SEPARATOR_SPACING = 6.0f;
constexpr float EXPORT_BUTTON_WIDTH = 160.0f;

// The row's items are centred vertically on the row, as high as its tallest item. Its gaps are
// added to the item spacing, as the columns' are; only the first item has no spacing before it.
// Gaps are logical; heights are the toolkit's.
struct Row {
  float top = 0.0f;
  float height = scaled(TOOLBAR_REGION_HEIGHT);

  // Moves to the first item, `gap` from the row's start, for an item `item_height` high.
  void first(float gap, float item_height) const { place(scaled(gap), item_height); }

  // Moves to the next item, `gap` more after the previous one than the item spacing.
  void next(float gap, float item_height) const {
    place(ImGui::GetStyle().ItemSpacing.x + scaled(gap), item_height);
  }

 private:
  void place(float distance, float item_height) const {
    ImGui::SameLine(0.0f, distance);
    ImGui::SetCursorPosY(top + IM_TRUNC((height - item_height) * 0.5f));
  }
};

// One drop-down menu. Entries report whether they ran, so the drop-down can close after one.
struct DropDown {
  const char* title;
  float min_width;
  bool (*entries)(EditorApp&, const Services&);
  // Its entries act on the field that held the keyboard when it was opened.
  bool takes_edit_target = false;
};

// Runs `command` when the entry was chosen; says whether it was.
template <class Command>
bool entry(const char* caption, Command command) {
  if (!menu_item(caption)) return false;
  command();
  return true;
}

bool file_entries(EditorApp& app, const Services& services) {
  bool ran = entry("新規作成", [&] { new_document(app); });
  horizontal_separator(SEPARATOR_SPACING);
  ran |= entry("名前を付けて保存", [&] { save_document_as(app, services); });
  ran |= entry("上書き保存", [&] { save_document(app, services); });
  ran |= entry("ファイルを開く", [&] { open_document(app, services); });
  return ran;
}

bool edit_entries(EditorApp& app, const Services&) {
  bool ran = entry("元に戻す (Ctrl+Z)", [&] { undo(app); });
  ran |= entry("やり直し (Ctrl+Y)", [&] { redo(app); });
  horizontal_separator(SEPARATOR_SPACING);
  ran |= entry("切り取り (Ctrl+X)", [&] { cut_in_edit_target(app); });
  ran |= entry("コピー (Ctrl+C)", [&] { copy_in_edit_target(app); });
  ran |= entry("貼り付け (Ctrl+V)", [&] { paste_in_edit_target(app); });
  return ran;
}

bool search_entries(EditorApp& app, const Services&) {
  bool ran = entry("文字列検索...", [&] {
    app.show_search_window = true;
    app.show_replace_window = false;
  });
  ran |= entry("置換...", [&] {
    app.show_search_window = false;
    app.show_replace_window = true;
  });
  return ran;
}

// Opens the side file `name`, when the program can.
void open_side_file(const Services& services, std::string_view name) {
  if (services.open_side_file) services.open_side_file(name);
}

bool help_entries(EditorApp&, const Services& services) {
  return entry("ReadMEを開く", [&] { open_side_file(services, "ReadME.txt"); });
}

bool licence_entries(EditorApp&, const Services& services) {
  return entry("LICENSEを開く", [&] { open_side_file(services, "LICENSE"); });
}

constexpr DropDown DROP_DOWNS[] = {
    {"ファイル", 180.0f, file_entries},      {"編集", 200.0f, edit_entries, true},
    {"検索", 150.0f, search_entries},        {"ヘルプ", 200.0f, help_entries},
    {"ライセンス", 200.0f, licence_entries},
};

// Which drop-down is open: an id kept in the bar window's storage, 0 for none.
ImGuiID open_drop_down() {
  return static_cast<ImGuiID>(ImGui::GetStateStorage()->GetInt(ImGui::GetID("open_drop_down")));
}

void set_open_drop_down(ImGuiID id) {
  ImGui::GetStateStorage()->SetInt(ImGui::GetID("open_drop_down"), static_cast<int>(id));
}

bool pressed_outside(const ImRect& title, const ImRect& drop_down) {
  const ImGuiIO& io = ImGui::GetIO();
  const bool pressed = std::ranges::any_of(io.MouseClicked, [](bool b) { return b; });
  return pressed && !title.Contains(io.MousePos) && !drop_down.Contains(io.MousePos);
}

void draw_drop_down(EditorApp& app, const Services& services, const DropDown& menu, const Row& row,
                    float gap) {
  const ImGuiID id = ImGui::GetID(menu.title);
  row.next(gap, ImGui::GetFrameHeight());
  const bool clicked = menu_title_button(menu.title, open_drop_down() == id);
  // The field loses the keyboard to the press, so its state from the frame before is taken.
  if (menu.takes_edit_target && ImGui::IsItemActivated()) app.edit_target = app.keyboard_field;
  const bool held = ImGui::IsItemActive();
  if (clicked) set_open_drop_down(open_drop_down() == id ? 0 : id);
  if (open_drop_down() != id) {
    if (menu.takes_edit_target && !held) app.edit_target.reset();
    return;
  }
  const ImRect title = GImGui->LastItemData.Rect;

  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::SetNextWindowPos(ImVec2(title.Min.x, title.Max.y));
  const float least =
      std::max(scaled(menu.min_width), title.GetWidth() - style.WindowPadding.x * 2.0f);
  ImGui::SetNextWindowSizeConstraints(ImVec2(least + style.WindowPadding.x * 2.0f, 0.0f),
                                      ImVec2(FLT_MAX, FLT_MAX));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, style.PopupRounding);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::GetColorU32(ImGuiCol_PopupBg));
  ImGui::Begin("##drop_down", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNavFocus |
                   ImGuiWindowFlags_NoCollapse);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImGui::BringWindowToDisplayFront(window);
  ImGui::Dummy(ImVec2(least, 0.0f));  // the content is at least this wide
  const bool ran = menu.entries(app, services);
  const ImRect drop_down = window->Rect();
  ImGui::End();
  if (ran || ImGui::IsKeyPressed(ImGuiKey_Escape, false) || pressed_outside(title, drop_down)) {
    set_open_drop_down(0);
    if (menu.takes_edit_target) app.edit_target.reset();
  }
}

// A region `width` x 36 (logical) of the row holding `content` from its left edge, whatever its
// width.
template <class Content>
void toolbar_region(float width, Content content) {
  const float left = ImGui::GetCursorPosX();
  const float top = ImGui::GetCursorPosY();
  ImGui::BeginGroup();
  content();
  ImGui::EndGroup();
  ImGui::SetCursorPos(ImVec2(left, top));
  ImGui::Dummy(scaled(ImVec2(width, TOOLBAR_REGION_HEIGHT)));
}

}  // namespace

void draw_menu_bar(EditorApp& app, const Services& services) {
  const Row row{.top = ImGui::GetCursorPosY()};
  ImGui::Dummy(ImVec2(0.0f, row.height));  // the row's height; items are placed on it

  row.first(8.0f, ImGui::GetFrameHeight());
  if (wide_button("文書生成", 100.0f)) generate_document(app);
  row.next(20.0f, row.height);
  vertical_separator(SEPARATOR_SPACING);

  float gap = 10.0f;
  for (const DropDown& menu : DROP_DOWNS) {
    draw_drop_down(app, services, menu, row, gap);
    gap = 5.0f;
  }

  row.next(15.0f, row.height);
  vertical_separator(SEPARATOR_SPACING);
  row.next(10.0f, row.height);
  toolbar_region(TEXT_SIZE_REGION_WIDTH,
                 [&] { draw_text_size_control(app, services.settings_file); });
  row.next(10.0f, row.height);
  toolbar_region(FONT_REGION_WIDTH, [&] { draw_font_control(app); });

  // The rest of the row is laid out from the right edge.
  const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  row.next(0.0f, ImGui::GetFrameHeight());
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - scaled(EXPORT_BUTTON_WIDTH)));
  if (wide_button("テキストにエクスポート", EXPORT_BUTTON_WIDTH)) export_text(app, services);
}

}  // namespace qm
