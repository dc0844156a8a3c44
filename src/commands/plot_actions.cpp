#include "commands/plot_actions.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/history.hpp"
#include "core/overloaded.hpp"
#include "core/plot_ids.hpp"

namespace qm {
namespace {

// The id to hand out after `id`, once a plot holding it is in the list. Counting on past the
// largest id would wrap onto ids in use, so there the free ids are looked for among the ids alone.
std::uint64_t next_id_after(const std::vector<PlotFragment>& plots, std::uint64_t id) {
  if (id != std::numeric_limits<std::uint64_t>::max()) return id + 1;
  std::vector<PlotFragment> ids;
  ids.reserve(plots.size() + 1);
  for (const PlotFragment& plot : plots) ids.emplace_back(plot.id, std::string());
  ids.emplace_back(id, std::string());
  return next_id_after_load(ids);
}

// Whatever can run out of memory runs before the snapshot; what follows it cannot fail.
void carry_out(EditorApp& app, const PlotAction& action) {
  auto& plots = app.plots;
  std::visit(Overloaded{
                 [&](plot_action::InsertAfter a) {
                   if (a.position >= plots.size() || plots.size() >= MAX_PLOTS) return;
                   const std::uint64_t id = app.next_id;
                   const std::uint64_t next_id = next_id_after(plots, id);
                   plots.reserve(plots.size() + 1);
                   push_snapshot(app);
                   const auto at = plots.begin() + static_cast<std::ptrdiff_t>(a.position) + 1;
                   PlotFragment& added = *plots.insert(at, PlotFragment{id, {}});
                   added.version.key = app.next_key++;
                   mark_changed(app, added.version);
                   app.next_id = next_id;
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

}  // namespace

void apply_plot_action(EditorApp& app) {
  if (!app.pending_plot_action) return;
  const PlotAction action = *app.pending_plot_action;
  app.pending_plot_action.reset();
  try {
    carry_out(app, action);
  } catch (const std::bad_alloc&) {
    report_memory_error(std::holds_alternative<plot_action::InsertAfter>(action) ? "insert"
                                                                                 : "move");
  }
}

void confirm_pending_delete(EditorApp& app) try {
  const auto id = std::exchange(app.pending_delete_id, std::nullopt);
  if (!id || app.plots.size() <= 1) return;
  const auto it = std::ranges::find(app.plots, *id, &PlotFragment::id);
  if (it == app.plots.end()) return;
  push_snapshot(app);
  app.plots.erase(it);
} catch (const std::bad_alloc&) {
  report_memory_error("delete");
}

}  // namespace qm
