// How the frames look: colours read from what the toolkit hands the renderer, and the gaps
// between the widgets that the item hooks report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "imgui_internal.h"
#include "support/frame_driver.hpp"
#include "views/style.hpp"

namespace qm {
namespace {

using testing::FrameDriver;

constexpr ImU32 HOVERED_FILL = colors::rgb(70, 130, 180);
constexpr float SPACING_X = 8.0f;
constexpr float SPACING_Y = 6.0f;

// Whether a vertex takes the atlas's white pixel: fills and untextured lines do, glyphs and the
// atlas's baked lines do not.
bool solid(const ImDrawVert& v) {
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  return v.uv.x == white.x && v.uv.y == white.y;
}

// Calls `visit` with every vertex of the last frame's drawing.
void for_each_vertex(const std::function<void(const ImDrawVert&)>& visit) {
  for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists)
    for (const ImDrawVert& v : list->VtxBuffer) visit(v);
}

bool inside_triangle(ImVec2 p, ImVec2 a, ImVec2 b, ImVec2 c) {
  const auto side = [&](ImVec2 from, ImVec2 to) {
    return (to.x - from.x) * (p.y - from.y) - (to.y - from.y) * (p.x - from.x);
  };
  const float ab = side(a, b), bc = side(b, c), ca = side(c, a);
  return (ab >= 0 && bc >= 0 && ca >= 0) || (ab <= 0 && bc <= 0 && ca <= 0);
}

// The colour that the last frame fills `point` with, text aside: that of the last opaque fill
// drawn over it, as the renderer would paint it.
std::optional<ImU32> fill_at(ImVec2 point) {
  std::optional<ImU32> fill;
  for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists) {
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      const ImVec4& clip = cmd.ClipRect;
      if (point.x < clip.x || point.y < clip.y || point.x >= clip.z || point.y >= clip.w) continue;
      for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
        const ImDrawVert* v[3];
        for (unsigned k = 0; k < 3; ++k)
          v[k] = &list->VtxBuffer[static_cast<int>(
              cmd.VtxOffset + list->IdxBuffer[static_cast<int>(cmd.IdxOffset + i + k)])];
        const bool opaque_fill = std::ranges::all_of(v, [&](const ImDrawVert* x) {
          return solid(*x) && x->col == v[0]->col && (x->col & IM_COL32_A_MASK) == IM_COL32_A_MASK;
        });
        if (opaque_fill && inside_triangle(point, v[0]->pos, v[1]->pos, v[2]->pos))
          fill = v[0]->col;
      }
    }
  }
  return fill;
}

// The box around every vertex of colour `colour` drawn within `area`; empty without any.
std::optional<ImRect> drawn_box(ImU32 colour, const ImRect& area) {
  std::optional<ImRect> box;
  for_each_vertex([&](const ImDrawVert& v) {
    if (v.col != colour || !area.Contains(v.pos)) return;
    if (!box) box = ImRect(v.pos, v.pos);
    box->Add(v.pos);
  });
  return box;
}

// The colours of the text, and of the lines drawn with the atlas's baked ones, within `area`.
std::set<ImU32> text_colours(const ImRect& area) {
  std::set<ImU32> found;
  for_each_vertex([&](const ImDrawVert& v) {
    if (!solid(v) && (v.col & IM_COL32_A_MASK) != 0 && area.Contains(v.pos)) found.insert(v.col);
  });
  return found;
}

// The last frame's child window `name` ("plot_column", "left_scroll", ...).
const ImGuiWindow* child_window(std::string_view name) {
  for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
    const std::string_view full = window->Name;
    const std::string_view own = full.substr(full.rfind('/') + 1);
    if (own.size() > name.size() && own.starts_with(name) && own[name.size()] == '_') return window;
  }
  return nullptr;
}

TEST(Looks, ColumnHeadingsAreInTheLabelColour) {
  EditorApp app;
  FrameDriver driver(app);
  driver.frames(2);
  const struct {
    const char* column;
    const char* scroll;
  } columns[] = {{"plot_column", "left_scroll"}, {"output_column", "right_scroll"}};
  for (const auto& c : columns) {
    SCOPED_TRACE(c.column);
    const ImGuiWindow* column = child_window(c.column);
    const ImGuiWindow* scroll = child_window(c.scroll);
    ASSERT_TRUE(column && scroll);
    // The heading is all there is between the column's top and its scroll area, whose content's
    // outlines reach a pixel or two above it.
    const ImRect above_scroll(column->Pos,
                              ImVec2(column->Pos.x + column->Size.x, scroll->Pos.y - 3.0f));
    EXPECT_EQ(text_colours(above_scroll), std::set<ImU32>{colors::LABEL_TEXT});
  }
}

// Interactive widgets of the toolkit's own are outlined; the program's painted ones are not.
TEST(Looks, ToolkitWidgetsAreOutlinedAndPaintedOnesAreNot) {
  const auto nothing = [](EditorApp&, FrameDriver&) {};
  const auto deleting = [](EditorApp& app, FrameDriver&) {
    app.plots = {{0, "a"}, {1, "b"}};
    app.pending_delete_id = 1;
  };
  const auto unsaved = [](EditorApp& app, FrameDriver&) { app.show_unsaved_confirm = true; };
  const auto searching = [](EditorApp& app, FrameDriver&) { app.show_search_window = true; };
  const auto replacing = [](EditorApp& app, FrameDriver&) { app.show_replace_window = true; };
  const auto file_menu = [](EditorApp&, FrameDriver& driver) {
    ASSERT_TRUE(driver.click("ファイル"));
  };
  const struct {
    const char* label;
    std::function<void(EditorApp&, FrameDriver&)> setup;
    bool outlined;
  } cases[] = {
      {"##font_size_combo", nothing, true},
      {"##font_choice_combo", nothing, true},
      {"はい##delete_yes", deleting, true},
      {"いいえ##delete_no", deleting, true},
      {"はい##unsaved_yes", unsaved, true},
      {"いいえ##unsaved_no", unsaved, true},
      {"検索##search", searching, true},
      {"閉じる##search_close", searching, true},
      {"すべて置換##replace_all", replacing, true},
      {"閉じる##replace_close", replacing, true},
      {"##search_text", searching, true},
      {"##replace_text", replacing, true},
      {"##plot_field_0", nothing, true},
      {"##output_field", nothing, true},
      {"文書生成", nothing, false},
      {"テキストにエクスポート", nothing, false},
      {"ファイル", nothing, false},
      {"+##insert_0", nothing, false},
      {"新規作成", file_menu, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EditorApp app;
    FrameDriver driver(app);
    driver.frame();
    c.setup(app, driver);
    driver.frames(3);
    const auto item = driver.find(c.label);
    if (!item) {
      ADD_FAILURE() << "not laid out";
      continue;
    }
    ImRect near = item->rect;
    near.Expand(3.0f);
    const auto outline = drawn_box(colors::WIDGET_BORDER, near);
    EXPECT_EQ(outline.has_value(), c.outlined);
    if (!outline || !c.outlined) continue;
    // A line one pixel wide along the frame's edge, anti-aliased a pixel either side.
    EXPECT_NEAR(outline->Min.x, item->rect.Min.x, 2.0f);
    EXPECT_NEAR(outline->Min.y, item->rect.Min.y, 2.0f);
    EXPECT_NEAR(outline->Max.x, item->rect.Max.x, 2.0f);
    EXPECT_NEAR(outline->Max.y, item->rect.Max.y, 2.0f);
  }
}

TEST(Looks, DropDownFacesTakeTheHoveredFillUnderThePointer) {
  EditorApp app;
  FrameDriver driver(app);
  driver.frame();
  for (const char* label : {"##font_size_combo", "##font_choice_combo"}) {
    SCOPED_TRACE(label);
    const auto face = driver.find(label);
    ASSERT_TRUE(face);
    // Clear of the outline and of the text, which starts after the padding.
    const ImVec2 bare(face->rect.Min.x + 4.0f, face->rect.GetCenter().y);
    driver.move_mouse(bare);
    driver.frames(2);
    EXPECT_EQ(fill_at(bare), HOVERED_FILL);
    driver.move_mouse(ImVec2(300.0f, 650.0f));
    driver.frames(2);
    EXPECT_NE(fill_at(bare), HOVERED_FILL);
  }
}

// Every gap of a layout comes on top of the item spacing; a gap at the start of a row has no
// item before it and stands alone.
TEST(Looks, MenuBarGapsAddToTheItemSpacing) {
  EditorApp app;
  FrameDriver driver(app);
  driver.frames(2);
  const ImGuiWindow* bar = ImGui::FindWindowByName("menu_bar");
  ASSERT_TRUE(bar);
  const auto generate = driver.find("文書生成");
  ASSERT_TRUE(generate);
  EXPECT_FLOAT_EQ(generate->rect.Min.x, bar->DC.CursorStartPos.x + 8.0f);

  constexpr float SEPARATOR = 6.0f;
  const struct {
    const char* from;
    const char* to;
    float distance;
  } titles[] = {
      {"文書生成", "ファイル", SPACING_X + 20.0f + SEPARATOR + SPACING_X + 10.0f},
      {"ファイル", "編集", SPACING_X + 5.0f},
      {"編集", "検索", SPACING_X + 5.0f},
      {"検索", "ヘルプ", SPACING_X + 5.0f},
      {"ヘルプ", "ライセンス", SPACING_X + 5.0f},
  };
  for (const auto& t : titles) {
    SCOPED_TRACE(t.to);
    const auto from = driver.find(t.from);
    const auto to = driver.find(t.to);
    ASSERT_TRUE(from && to);
    EXPECT_FLOAT_EQ(to->rect.Min.x - from->rect.Max.x, t.distance);
  }

  // The toolbar's regions start with their captions, then their drop-downs.
  const auto region_left = [&](const char* combo, const char* caption) {
    const float caption_width =
        ImGui::GetDefaultFont()->CalcTextSizeA(13.0f, FLT_MAX, 0.0f, caption).x;
    return driver.find(combo)->rect.Min.x - SPACING_X - caption_width;
  };
  ASSERT_TRUE(driver.find("##font_size_combo") && driver.find("##font_choice_combo"));
  const float size_region = region_left("##font_size_combo", "文字サイズ:");
  const float font_region = region_left("##font_choice_combo", "フォント:");
  EXPECT_FLOAT_EQ(size_region - driver.find("ライセンス")->rect.Max.x,
                  SPACING_X + 15.0f + SEPARATOR + SPACING_X + 10.0f);
  EXPECT_FLOAT_EQ(font_region - size_region, 170.0f + SPACING_X + 10.0f);
}

TEST(Looks, MenuSeparatorIsABandOfSixWithTheLineInItsMiddle) {
  const struct {
    const char* menu;
    const char* above;
    const char* below;
  } cases[] = {
      {"ファイル", "新規作成", "名前を付けて保存"},
      {"編集", "やり直し (Ctrl+Y)", "切り取り (Ctrl+X)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.menu);
    EditorApp app;
    FrameDriver driver(app);
    driver.frame();
    ASSERT_TRUE(driver.click(c.menu));
    driver.frames(2);
    const auto above = driver.find(c.above);
    const auto below = driver.find(c.below);
    const ImGuiWindow* drop_down = ImGui::FindWindowByName("##drop_down");
    ASSERT_TRUE(above && below && drop_down);
    EXPECT_FLOAT_EQ(below->rect.Min.y - above->rect.Max.y, SPACING_Y + 6.0f + SPACING_Y);
    // Inside the drop-down's frame, which is drawn in the same colour.
    const ImRect band(drop_down->Pos.x + 2.0f, above->rect.Max.y,
                      drop_down->Pos.x + drop_down->Size.x - 2.0f, below->rect.Min.y);
    const auto line = drawn_box(ImGui::GetColorU32(ImGuiCol_Separator), band);
    ASSERT_TRUE(line);
    EXPECT_NEAR(line->GetCenter().y, band.GetCenter().y, 1.0f);
    EXPECT_GT(line->GetWidth(), drop_down->Size.x / 2.0f);
  }
}

TEST(Looks, UnsavedQuestionGapsAddToTheSpacingAndItsRowOpensWithTheGapAlone) {
  EditorApp app;
  app.plots = {{0, "a"}, {1, "b"}};
  app.pending_delete_id = 1;
  app.show_unsaved_confirm = true;
  FrameDriver driver(app);
  driver.frames(3);
  const ImGuiWindow* unsaved = ImGui::FindWindowByName("確認###unsaved_confirm");
  const ImGuiWindow* deleting = ImGui::FindWindowByName("確認###delete_confirm");
  const auto yes = driver.find("はい##unsaved_yes");
  const auto delete_yes = driver.find("はい##delete_yes");
  ASSERT_TRUE(unsaved && deleting && yes && delete_yes);

  // The delete question has its buttons right below its label, a label of the same height.
  const float label_to_buttons = yes->rect.Min.y - unsaved->DC.CursorStartPos.y;
  const float without_gap = delete_yes->rect.Min.y - deleting->DC.CursorStartPos.y;
  EXPECT_FLOAT_EQ(label_to_buttons - without_gap, 8.0f);

  const float left = unsaved->DC.CursorStartPos.x;
  const float width = unsaved->ContentRegionRect.Max.x - left;
  EXPECT_FLOAT_EQ(yes->rect.Min.x, left + std::max(width / 2.0f - 60.0f, 0.0f));
}

// The widgets of the main window, of an open drop-down and of the unsaved-changes question, by
// label, as laid out in a window of 1344 x 756 logical pixels at `scale`.
std::map<std::string, ImRect> main_window_items(float scale) {
  EditorApp app;
  app.plots = {{0, "one"}, {1, "two"}};
  app.show_unsaved_confirm = true;
  FrameDriver driver(app, ImVec2(1344.0f, 756.0f) * scale, scale);
  // The toolkit's own font snaps its advances to whole pixels, which the Japanese one does not.
  driver.fonts().install(FontChoice::YuGothic);
  driver.frames(2);
  EXPECT_TRUE(driver.click("ファイル"));
  driver.frames(2);
  std::map<std::string, ImRect> items;
  for (const ItemRecord& item : driver.items()) {
    // The panels report themselves where the toolkit first put them, before they were pinned.
    if (ImGui::FindWindowByName(item.label.c_str()) != nullptr) continue;
    items.emplace(item.label, item.rect);
  }
  return items;
}

// Every size the views write is logical: at a display scale, every widget lands where it would
// at 96 dpi, times the scale. Text sizes are rounded to whole pixels, which moves what follows a
// text by a pixel or two; a size left unscaled moves things by at least five at twice the scale.
TEST(LooksAtDisplayScale, EveryWidgetIsLaidOutAtTheScale) {
  const auto at_96_dpi = main_window_items(1.0f);
  for (const char* label : {"文書生成", "新規作成", "##font_size_combo", "+##insert_1",
                            "##plot_field_1###plot_field", "##output_field", "はい##unsaved_yes"})
    ASSERT_TRUE(at_96_dpi.contains(label)) << label;
  for (const float scale : {1.25f, 1.5f, 2.0f}) {
    SCOPED_TRACE(::testing::Message() << "scale " << scale);
    const auto at_scale = main_window_items(scale);
    for (const auto& [label, rect] : at_96_dpi) {
      SCOPED_TRACE(label);
      const auto found = at_scale.find(label);
      if (found == at_scale.end()) {
        ADD_FAILURE() << "not laid out at the scale";
        continue;
      }
      constexpr float SLACK = 2.5f;
      EXPECT_NEAR(found->second.Min.x, rect.Min.x * scale, SLACK);
      EXPECT_NEAR(found->second.Min.y, rect.Min.y * scale, SLACK);
      EXPECT_NEAR(found->second.Max.x, rect.Max.x * scale, SLACK);
      EXPECT_NEAR(found->second.Max.y, rect.Max.y * scale, SLACK);
    }
  }
}

}  // namespace
}  // namespace qm
