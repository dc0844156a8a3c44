// "文書生成": the output text made from the plots.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.hpp"

namespace qm {

// Put between two consecutive plot texts.
inline constexpr std::string_view PLOT_SEPARATOR = "\n\n---\n\n";

// The plot texts in list order, byte for byte, with PLOT_SEPARATOR between each two; empty for
// no plots.
std::string join_plots(const std::vector<PlotFragment>& plots);

// Pushes one snapshot, then replaces composed_text with join_plots of the plots. Runs even when
// nothing would change, so two generations in a row are two undo steps. Out of memory, changes
// nothing and writes "Memory error: generate".
void generate_document(EditorApp& app);

}  // namespace qm
