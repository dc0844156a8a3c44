#include "views/frame_cycle.hpp"

#include <algorithm>
#include <cfloat>

#include "commands/plot_actions.hpp"
#include "core/history.hpp"
#include "core/overloaded.hpp"
#include "core/settings.hpp"
#include "document/document_file.hpp"
#include "imgui_internal.h"
#include "views/panels.hpp"
#include "views/style.hpp"
#include "views/text_field.hpp"
#include "views/windows.hpp"

namespace qm {
namespace {

void feed_toolkit(const FrameInput& input) {
  ImGuiIO& io = ImGui::GetIO();
  for (const InputEvent& event : input.events) {
    std::visit(Overloaded{
                   [&](const KeyEvent& e) {
                     io.AddKeyEvent(ImGuiMod_Ctrl, e.mods.ctrl);
                     io.AddKeyEvent(ImGuiMod_Shift, e.mods.shift);
                     io.AddKeyEvent(ImGuiMod_Alt, e.mods.alt);
                     io.AddKeyEvent(ImGuiMod_Super, e.mods.super);
                     if (e.key != ImGuiKey_None) io.AddKeyEvent(e.key, e.down);
                   },
                   [&](const TextEvent& e) { io.AddInputCharactersUTF8(e.text.c_str()); },
                   [](const CompositionEvent& e) { compose_in_text_field(e); },
                   [&](const MouseMoveEvent& e) {
                     io.AddMouseSourceEvent(ImGuiMouseSource_Mouse);
                     io.AddMousePosEvent(e.x, e.y);
                   },
                   [&](const MouseButtonEvent& e) { io.AddMouseButtonEvent(e.button, e.down); },
                   [&](const MouseWheelEvent& e) { io.AddMouseWheelEvent(e.dx, e.dy); },
                   [&](const MouseLeaveEvent&) { io.AddMousePosEvent(-FLT_MAX, -FLT_MAX); },
                   [&](const FocusEvent& e) { io.AddFocusEvent(e.focused); },
               },
               event);
  }
}

// Removes every Enter key event from a frame in which the input method composes or commits,
// so the Enter that confirms a conversion never reaches a field or a button.
void guard_composition_enter(FrameInput& input) {
  bool composing = false;
  bool committed = false;
  for (const InputEvent& event : input.events) {
    if (const auto* c = std::get_if<CompositionEvent>(&event)) composing = !c->text.empty();
    if (const auto* t = std::get_if<TextEvent>(&event); t && t->commit) committed = true;
  }
  if (!composing && !committed) return;
  std::erase_if(input.events, [](const InputEvent& event) {
    const auto* key = std::get_if<KeyEvent>(&event);
    return key && (key->key == ImGuiKey_Enter || key->key == ImGuiKey_KeypadEnter);
  });
}

// Whether a press of `key` (auto-repeats included) arrived with Ctrl held.
bool ctrl_pressed(const FrameInput& input, ImGuiKey key) {
  return std::ranges::any_of(input.events, [key](const InputEvent& event) {
    const auto* e = std::get_if<KeyEvent>(&event);
    return e && e->down && e->key == key && e->mods.ctrl;
  });
}

// A close request passes only while the document has no unsaved changes; otherwise it turns
// into the question whether to drop them.
void guard_close(EditorApp& app, const FrameInput& input, FrameOutput& output) {
  if (!input.close_requested) return;
  if (app.is_modified)
    app.show_unsaved_confirm = true;
  else
    output.close_window = true;
}

// A font chosen in the previous frame: installed first, then written with the size.
void apply_settings_change(EditorApp& app, const FrameHost& host) {
  if (!app.settings_changed) return;
  host.fonts.install(app.font_choice);
  save_settings(host.services.settings_file, app.font_size, app.font_choice);
  app.settings_changed = false;
}

void run_shortcuts(EditorApp& app, const FrameInput& input) {
  if (ctrl_pressed(input, ImGuiKey_Z)) undo(app);
  if (ctrl_pressed(input, ImGuiKey_Y)) redo(app);
  // The keyboard save drops a failure silently; the menu's Save is the one that reports it.
  if (ctrl_pressed(input, ImGuiKey_S) && app.current_path)
    (void)save_to_file(app, *app.current_path);
  if (ctrl_pressed(input, ImGuiKey_F)) {
    app.show_search_window = true;
    app.show_replace_window = false;
  }
  if (ctrl_pressed(input, ImGuiKey_H)) {
    app.show_search_window = false;
    app.show_replace_window = true;
  }
}

// Whether a text field holds the keyboard after this frame, and where its caret is.
void report_text_input(FrameOutput& output) {
  const ImGuiPlatformImeData& ime = ImGui::GetCurrentContext()->PlatformImeData;
  output.want_text_input = ime.WantTextInput;
  output.caret_pos = ime.InputPos;
  output.caret_height = ime.InputLineHeight;
  output.wake_after_ms = text_fields_wake_ms();
}

}  // namespace

void configure_toolkit(ImGuiIO& io) {
  io.IniFilename = nullptr;  // no layout file next to the working directory
  io.LogFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  // No Ctrl+Tab window switcher: it would list the panels by their internal names and move the
  // keyboard between them. Tab and Space still move to and press widgets.
  ImGuiContext& g = *ImGui::GetCurrentContext();
  g.ConfigNavWindowingKeyNext = 0;
  g.ConfigNavWindowingKeyPrev = 0;
  ImGui::GetStyle().FontSizeBase = BODY_TEXT_SIZE;
  apply_style();
}

void run_frame(EditorApp& app, FrameHost& host) {
  host.fonts.apply_pending();
  guard_composition_enter(host.input);
  feed_toolkit(host.input);
  ImGui::NewFrame();
  begin_text_fields(host.fonts.generation());

  guard_close(app, host.input, host.output);
  if (app.show_unsaved_confirm) draw_unsaved_confirm(app, host.output);
  apply_settings_change(app, host);
  apply_style();
  draw_top_panel(app, host.services);  // the Edit menu reads the last frame's keyboard_field
  app.keyboard_field.reset();          // the fields drawn next tell which of them holds it now
  run_shortcuts(app, host.input);
  if (app.show_search_window) draw_search_window(app);
  if (app.show_replace_window) draw_replace_window(app);
  if (app.pending_delete_id) draw_delete_confirm(app);
  apply_plot_action(app);
  draw_bottom_panel(app);
  name_texts(app);  // a plot made outside the commands gets its key before its field is drawn
  draw_central_panel(app, app.font_size);

  ImGui::Render();
  report_text_input(host.output);
}

}  // namespace qm
