// Plot ids: which id the next inserted plot takes.
#pragma once

#include <cstdint>
#include <vector>

#include "core/app_state.hpp"

namespace qm {

// The id the next inserted plot takes after `plots` was loaded, or after an insertion took the
// largest 64-bit value: the largest id + 1, or where no id is above the largest, the start of the
// longest run of ids that no plot holds (see the definition). Either way the insertions that
// follow get ids that no plot of `plots` holds, for longer than any session lasts.
std::uint64_t next_id_after_load(const std::vector<PlotFragment>& plots);

}  // namespace qm
