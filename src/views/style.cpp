#include "views/style.hpp"

namespace qm {
namespace {

ImVec4 color(int r, int g, int b, int a = 255) {
  return ImGui::ColorConvertU32ToFloat4(IM_COL32(r, g, b, a));
}

void set_theme(ImGuiStyle& style) {
  ImGui::StyleColorsDark(&style);  // the base for every element the theme below leaves alone
  ImVec4* c = style.Colors;

  const ImVec4 window_fill = ImGui::ColorConvertU32ToFloat4(colors::PANEL_FILL);
  const ImVec4 faint_bg = color(38, 42, 50);
  const ImVec4 extreme_bg = color(25, 28, 33);
  const ImVec4 rest_fill = color(55, 60, 70);
  const ImVec4 hovered_fill = color(70, 130, 180);
  const ImVec4 pressed_fill = color(50, 110, 160);
  const ImVec4 quiet_border = color(60, 60, 60);
  const ImVec4 selection_stroke = color(192, 222, 255);

  c[ImGuiCol_Text] = color(200, 205, 215);
  c[ImGuiCol_TextDisabled] = ImGui::ColorConvertU32ToFloat4(colors::LABEL_TEXT);
  c[ImGuiCol_WindowBg] = window_fill;
  c[ImGuiCol_ChildBg] = color(0, 0, 0, 0);
  c[ImGuiCol_PopupBg] = window_fill;
  c[ImGuiCol_MenuBarBg] = window_fill;
  c[ImGuiCol_Border] = quiet_border;
  c[ImGuiCol_BorderShadow] = color(0, 0, 0, 0);

  // Inside text fields and drop-down faces.
  c[ImGuiCol_FrameBg] = extreme_bg;
  c[ImGuiCol_FrameBgHovered] = extreme_bg;
  c[ImGuiCol_FrameBgActive] = extreme_bg;

  c[ImGuiCol_TitleBg] = faint_bg;
  c[ImGuiCol_TitleBgCollapsed] = faint_bg;
  c[ImGuiCol_TitleBgActive] = rest_fill;  // the topmost window stands out

  c[ImGuiCol_Button] = color(50, 55, 65);
  c[ImGuiCol_ButtonHovered] = color(65, 120, 170);
  c[ImGuiCol_ButtonActive] = color(45, 100, 150);

  c[ImGuiCol_Header] = rest_fill;
  c[ImGuiCol_HeaderHovered] = hovered_fill;
  c[ImGuiCol_HeaderActive] = pressed_fill;

  c[ImGuiCol_ScrollbarBg] = faint_bg;
  c[ImGuiCol_ScrollbarGrab] = rest_fill;
  c[ImGuiCol_ScrollbarGrabHovered] = hovered_fill;
  c[ImGuiCol_ScrollbarGrabActive] = pressed_fill;
  c[ImGuiCol_SliderGrab] = rest_fill;
  c[ImGuiCol_SliderGrabActive] = pressed_fill;
  c[ImGuiCol_CheckMark] = color(255, 255, 255);

  c[ImGuiCol_Separator] = quiet_border;
  c[ImGuiCol_SeparatorHovered] = quiet_border;
  c[ImGuiCol_SeparatorActive] = quiet_border;
  c[ImGuiCol_ResizeGrip] = color(0, 0, 0, 0);
  c[ImGuiCol_ResizeGripHovered] = color(0, 0, 0, 0);
  c[ImGuiCol_ResizeGripActive] = color(0, 0, 0, 0);

  c[ImGuiCol_TableRowBgAlt] = faint_bg;
  c[ImGuiCol_TextSelectedBg] = color(0, 92, 128);
  c[ImGuiCol_InputTextCursor] = selection_stroke;
  c[ImGuiCol_NavCursor] = selection_stroke;

  style.WindowRounding = 6.0f;
  style.PopupRounding = 6.0f;
  style.ChildRounding = 0.0f;
  style.FrameRounding = 4.0f;
  style.GrabRounding = 4.0f;
  style.ScrollbarRounding = 4.0f;
  style.WindowBorderSize = 1.0f;
  style.PopupBorderSize = 1.0f;
  style.FrameBorderSize = 0.0f;  // interactive widgets get outline_widget's outline instead
}

}  // namespace

void apply_style() {
  const ImGuiStyle& current = ImGui::GetStyle();
  ImGuiStyle style;  // the toolkit's sizes for a scale of 1, made anew so they scale once
  style.FontSizeBase = current.FontSizeBase;
  style.FontScaleMain = current.FontScaleMain;
  style.FontScaleDpi = current.FontScaleDpi;
  style._NextFrameFontSizeBase = current._NextFrameFontSizeBase;
  set_theme(style);
  style.ScaleAllSizes(style.FontScaleDpi);
  // The toolkit rounds the sizes it scales down to whole pixels; the spacing and padding that
  // place everything are scaled exactly, so that a framed widget is as high as its logical
  // height times the scale, and a row of widgets as wide.
  style.ItemSpacing = ImVec2(8.0f, 6.0f) * style.FontScaleDpi;
  style.FramePadding = ImVec2(10.0f, 5.0f) * style.FontScaleDpi;
  ImGui::GetStyle() = style;
}

void outline_widget(ImDrawList* draw_list, ImVec2 min, ImVec2 max) {
  draw_list->AddRect(min, max, colors::WIDGET_BORDER, ImGui::GetStyle().FrameRounding,
                     ImDrawFlags_None, WIDGET_BORDER_SIZE);
}

}  // namespace qm
