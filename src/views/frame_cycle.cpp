#include "views/frame_cycle.hpp"

#include <algorithm>
#include <cfloat>
#include <iterator>
#include <optional>
#include <utility>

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

// Whether the last frame showed a window for the first time. The toolkit lays such a window out
// hidden in that frame, to measure it, and draws it from the next one.
bool window_opened_hidden() {
  // Before the new frame, these flags are still the last frame's.
  return std::ranges::any_of(GImGui->Windows, [](const ImGuiWindow* window) {
    return window->Active && window->Appearing && window->Hidden;
  });
}

// The keyboard's commands: Ctrl with one of these keys, whatever else is held. Auto-repeats are
// presses too, so a held Ctrl+Z undoes once per repeat.
enum class Shortcut { Undo, Redo, Save, Search, Replace };

std::optional<Shortcut> shortcut_of(const InputEvent& event) {
  const auto* key = std::get_if<KeyEvent>(&event);
  if (key == nullptr || !key->down || !key->mods.ctrl) return std::nullopt;
  switch (key->key) {
    case ImGuiKey_Z: return Shortcut::Undo;
    case ImGuiKey_Y: return Shortcut::Redo;
    case ImGuiKey_S: return Shortcut::Save;
    case ImGuiKey_F: return Shortcut::Search;
    case ImGuiKey_H: return Shortcut::Replace;
    default: return std::nullopt;
  }
}

// Whether `event` tells the toolkit no more than which modifiers are held.
bool modifiers_only(const InputEvent& event) {
  const auto* key = std::get_if<KeyEvent>(&event);
  return key != nullptr && (key->key == ImGuiKey_None || ImGui::IsLRModKey(key->key));
}

// How many of `events` one frame can take. The toolkit spreads what it is given over frames by
// rules of its own, which fall short in two ways:
// - It reads a key's modifiers as they stand at the end of the frame's input, not as they were
//   at the key's own event, and splits a batch only at a second change of one key; so Ctrl
//   released in the same batch as the A it was held for (as automation and macro tools send a
//   chord) would make the A a plain one. A change of the modifiers after a key's event waits.
// - It finds the widget under the pointer in the windows as the last frame left them. A click
//   that opened a window (a drop-down) is often followed at once by a press aimed at that window,
//   which would go to whatever lies under it while the window is still hidden: such a press waits
//   (`presses_wait`) until the window was drawn. A release goes through, as it ends a click that
//   began on what was there before. So that each press gets this check, every press and release
//   goes in a frame of its own.
// The shortcuts add a rule of their own. They are not the toolkit's: run_shortcuts reads them from
// the frame's input and runs them at one point of the frame, after the menu bar and before the
// fields take their typing and the panels below it their clicks, so input on either side of a
// shortcut's press would be acted on out of order with it (text typed before Ctrl+S would miss
// the save, a menu entry clicked after it would run before it). A shortcut's press therefore ends
// its frame's share, and begins it too unless only modifiers came before it: what came before the
// press is acted on in earlier frames and what came after in later ones, and each press runs
// once, in the order pressed. A click on a plot row's button is carried out only in the frame
// after it, past the shortcuts' point, so while one is parked a shortcut's press waits
// (`shortcuts_wait`).
std::size_t frame_share(const std::vector<InputEvent>& events, bool presses_wait,
                        bool shortcuts_wait) {
  std::optional<KeyMods> keyed;  // the modifiers of the share's first key that is no modifier
  bool clicked = false;          // the share holds a press or release of a mouse button
  bool only_modifiers = true;    // the share holds nothing but modifiers so far
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (shortcut_of(events[i])) return only_modifiers && !shortcuts_wait ? i + 1 : i;
    only_modifiers = only_modifiers && modifiers_only(events[i]);
    if (const auto* button = std::get_if<MouseButtonEvent>(&events[i])) {
      if (clicked || (presses_wait && button->down)) return i;
      clicked = true;
    }
    const auto* key = std::get_if<KeyEvent>(&events[i]);
    if (key == nullptr) continue;
    if (keyed && *keyed != key->mods) return i;
    if (!keyed && !modifiers_only(events[i])) keyed = key->mods;
  }
  return events.size();
}

// Moves this frame's share of the input out of `pending`. A close request is always taken. While
// the toolkit still holds input that it spreads over frames, new input waits behind it, or both
// could be read in one frame.
FrameInput take_frame_input(FrameInput& pending, const EditorApp& app) {
  FrameInput input;
  input.close_requested = std::exchange(pending.close_requested, false);
  if (!GImGui->InputEventsQueue.empty()) return input;
  const auto end = pending.events.begin() +
                   static_cast<std::ptrdiff_t>(frame_share(pending.events, window_opened_hidden(),
                                                           app.pending_plot_action.has_value()));
  input.events.assign(std::make_move_iterator(pending.events.begin()),
                      std::make_move_iterator(end));
  pending.events.erase(pending.events.begin(), end);
  return input;
}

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

// Runs the shortcuts pressed in this frame's input, in the order pressed (frame_share leaves at
// most one).
void run_shortcuts(EditorApp& app, const FrameInput& input) {
  for (const InputEvent& event : input.events) {
    const std::optional<Shortcut> shortcut = shortcut_of(event);
    if (!shortcut) continue;
    switch (*shortcut) {
      case Shortcut::Undo: undo(app); break;
      case Shortcut::Redo: redo(app); break;
      case Shortcut::Save:
        // The keyboard save drops a failure silently; the menu's Save is the one that reports it.
        if (app.current_path) (void)save_to_file(app, *app.current_path);
        break;
      case Shortcut::Search:
        app.show_search_window = true;
        app.show_replace_window = false;
        break;
      case Shortcut::Replace:
        app.show_search_window = false;
        app.show_replace_window = true;
        break;
    }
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

std::int64_t frame_time_ms() { return static_cast<std::int64_t>(ImGui::GetTime() * 1000.0); }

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
  FrameInput input = take_frame_input(host.input, app);
  guard_composition_enter(input);
  feed_toolkit(input);
  ImGui::NewFrame();
  begin_text_fields(host.fonts.generation());

  guard_close(app, input, host.output);
  if (app.show_unsaved_confirm) draw_unsaved_confirm(app, host.output);
  if (host.recovery && !host.recovery->offered().empty())
    draw_recovery_offer(app, *host.recovery, host.services);
  apply_settings_change(app, host);
  apply_style();
  draw_top_panel(app, host.services);  // the Edit menu reads the last frame's keyboard_field
  app.keyboard_field.reset();          // the fields drawn next tell which of them holds it now
  run_shortcuts(app, input);
  if (app.show_search_window) draw_search_window(app);
  if (app.show_replace_window) draw_replace_window(app);
  const bool asked_to_delete = app.pending_delete_id.has_value();
  if (asked_to_delete) draw_delete_confirm(app);
  apply_plot_action(app);
  draw_bottom_panel(app);
  name_texts(app);  // a plot made outside the commands gets its key before its field is drawn
  draw_central_panel(app, app.font_size);

  ImGui::Render();
  report_text_input(host.output);
  host.output.input_pending = !host.input.events.empty() || !GImGui->InputEventsQueue.empty();
  if (host.recovery) {
    const int copy_due_ms =
        host.recovery->after_frame(app, frame_time_ms(), host.output.input_pending);
    int& wake = host.output.wake_after_ms;
    if (copy_due_ms >= 0 && (wake < 0 || copy_due_ms < wake)) wake = copy_due_ms;
  }
  // Carried out or shown in the next frame: a plot request or a settings change made in this
  // one, fonts that wait for the toolkit, a delete confirmation asked for after its place.
  host.output.more_to_show = app.pending_plot_action.has_value() || app.settings_changed ||
                             host.fonts.has_pending() ||
                             (app.pending_delete_id.has_value() && !asked_to_delete);
}

void end_failed_frame() {
  if (!ImGui::GetCurrentContext()->WithinFrameScope) {
    if (ImGui::GetDrawData() == nullptr) {
      ImGui::NewFrame();
      ImGui::Render();
    }
    return;
  }
  ImGuiIO& io = ImGui::GetIO();
  const bool recovery = std::exchange(io.ConfigErrorRecovery, true);
  const bool asserts = std::exchange(io.ConfigErrorRecoveryEnableAssert, false);
  const bool tooltip = std::exchange(io.ConfigErrorRecoveryEnableTooltip, false);
  const bool log = std::exchange(io.ConfigErrorRecoveryEnableDebugLog, false);
  ImGui::Render();
  io.ConfigErrorRecovery = recovery;
  io.ConfigErrorRecoveryEnableAssert = asserts;
  io.ConfigErrorRecoveryEnableTooltip = tooltip;
  io.ConfigErrorRecoveryEnableDebugLog = log;
}

}  // namespace qm
