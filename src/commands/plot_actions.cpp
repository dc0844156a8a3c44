#include "commands/plot_actions.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/history.hpp"
#include "core/overloaded.hpp"
#include "core/plot_ids.hpp"

namespace qm {

void apply_plot_action(EditorApp& app) {
  if (!app.pending_plot_action) return;
  const PlotAction action = *app.pending_plot_action;
  app.pending_plot_action.reset();

  auto& plots = app.plots;
  std::visit(Overloaded{
                 [&](plot_action::InsertAfter a) {
                   if (a.position >= plots.size() || plots.size() >= MAX_PLOTS) return;
                   push_snapshot(app);
                   const auto at = plots.begin() + static_cast<std::ptrdiff_t>(a.position) + 1;
                   const std::uint64_t id = app.next_id;
                   PlotFragment& added = *plots.insert(at, PlotFragment{id, {}});
                   added.version.key = app.next_key++;
                   mark_changed(app, added.version);
                   // Counting on past the largest id would wrap onto ids in use.
                   app.next_id = id == std::numeric_limits<std::uint64_t>::max()
                                     ? next_id_after_load(plots)
                                     : id + 1;
                 },
                 [&](plot_action::Delete a) { app.pending_delete_id = a.id; },
                 [&](plot_action::MoveUp a) {
                   if (a.position == 0 || a.position >= plots.size()) return;
                   push_snapshot(app);
                   std::swap(plots[a.position - 1], plots[a.position]);
                 },
                 [&](plot_action::MoveDown a) {
                   if (a.position + 1 >= plots.size()) return;
                   push_snapshot(app);
                   std::swap(plots[a.position], plots[a.position + 1]);
                 },
             },
             action);
}

void confirm_pending_delete(EditorApp& app) {
  const auto id = std::exchange(app.pending_delete_id, std::nullopt);
  if (!id || app.plots.size() <= 1) return;
  const auto it = std::ranges::find(app.plots, *id, &PlotFragment::id);
  if (it == app.plots.end()) return;
  push_snapshot(app);
  app.plots.erase(it);
}

}  // namespace qm
