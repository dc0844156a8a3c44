#include "core/plot_ids.hpp"

#include <algorithm>
#include <limits>

namespace qm {

// Insertion hands out next_id and then increments it, so what counts is how many ids from next_id
// on are unused by the document. Normally that is the largest id + 1, with every id above it free.
// When the largest id is 18446744073709551615 nothing is above it, and next_id becomes the start
// of the longest run of consecutive ids that no loaded plot uses (the lowest such run on a tie).
// n distinct ids leave n runs sharing 2^64 - n free ids, so at least (2^64 - n) / n insertions in
// a row get ids the document does not hold: about 1.8e16 for a thousand plots, which no session
// reaches.
std::uint64_t next_id_after_load(const std::vector<PlotFragment>& plots) {
  if (plots.empty()) return 1;
  const std::uint64_t largest = std::ranges::max(plots, {}, &PlotFragment::id).id;
  if (largest != std::numeric_limits<std::uint64_t>::max()) return largest + 1;

  std::vector<std::uint64_t> ids;
  ids.reserve(plots.size());
  for (const PlotFragment& plot : plots) ids.push_back(plot.id);
  std::ranges::sort(ids);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::uint64_t best_start = 0;
  std::uint64_t best_length = ids.front();  // the run below the smallest id
  for (std::size_t i = 1; i < ids.size(); ++i) {
    const std::uint64_t length = ids[i] - ids[i - 1] - 1;
    if (length > best_length) {
      best_length = length;
      best_start = ids[i - 1] + 1;
    }
  }
  return best_start;
}

}  // namespace qm
