/*
 * Builds the output text by joining the plot texts, and stores it as one undoable step.
 */
#include "commands/generate.hpp"

#include <new>
#include <utility>

#include "core/history.hpp"

namespace qm {

std::string join_plots(const std::vector<PlotFragment>& plots) {
  std::size_t size = 0;
  // One separator is counted per plot, one more than is used, so the reservation is never too
  // small.
  for (const PlotFragment& plot : plots) size += plot.text.size() + PLOT_SEPARATOR.size();
  std::string joined;
  joined.reserve(size);
  for (const PlotFragment& plot : plots) {
    // Comparing addresses skips the separator before the first plot.
    if (&plot != &plots.front()) joined += PLOT_SEPARATOR;
    joined += plot.text;
  }
  return joined;
}

void generate_document(EditorApp& app) try {
  std::string joined = join_plots(app.plots);
  push_snapshot(app);
  // If joined equals the current text, set_text keeps its revision, but the snapshot is still
  // pushed.
  set_text(app, app.composed_text, app.composed_version, std::move(joined));
} catch (const std::bad_alloc&) {
  report_memory_error("generate");
}

}  // namespace qm
