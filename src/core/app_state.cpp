/*
 * Builds the record and keeps track of text identity. Keys name texts and revisions name their
 * contents. Both are drawn from counters in the record, so a new one never repeats an earlier one.
 * find_text turns a key back into its text and version.
 */
#include "core/app_state.hpp"

#include <algorithm>

namespace qm {

EditorApp make_editor_app(const AppSettings& settings) {
  EditorApp app;
  app.font_size = settings.font_size;
  app.font_choice = settings.font_choice;
  name_texts(app);
  return app;
}

void name_texts(EditorApp& app) {
  // Plots that already have a key keep it, so views and history entries tied to that key stay
  // valid.
  for (PlotFragment& plot : app.plots)
    if (plot.version.key == NO_TEXT_KEY) plot.version.key = app.next_key++;
}

void mark_changed(EditorApp& app, TextVersion& version) {
  // Clearing frozen keeps a later push from sharing the buffer that holds the old bytes.
  version.revision = app.next_revision++;
  version.frozen.reset();
}

void set_text(EditorApp& app, std::string& text, TextVersion& version, std::string bytes) {
  // Unchanged bytes keep their revision, so no field or snapshot copies them again.
  if (bytes == text) return;
  text = std::move(bytes);
  mark_changed(app, version);
}

namespace {

// One body for both constnesses of find_text.
template <class Ref, class App>
std::optional<Ref> text_named(App& app, TextKey key) {
  // Key 0 never matches, not even a plot that has not been given a key yet.
  if (key == NO_TEXT_KEY) return std::nullopt;
  if (key == app.composed_version.key) return Ref{app.composed_text, app.composed_version};
  if (key == app.search_version.key) return Ref{app.search_text, app.search_version};
  if (key == app.replace_version.key) return Ref{app.replace_text, app.replace_version};
  // A linear scan; the first plot with the key wins.
  const auto it =
      std::ranges::find(app.plots, key, [](const PlotFragment& p) { return p.version.key; });
  if (it == app.plots.end()) return std::nullopt;
  return Ref{it->text, it->version};
}

}  // namespace

std::optional<TextRef> find_text(EditorApp& app, TextKey key) {
  return text_named<TextRef>(app, key);
}

std::optional<ConstTextRef> find_text(const EditorApp& app, TextKey key) {
  return text_named<ConstTextRef>(app, key);
}

}  // namespace qm
