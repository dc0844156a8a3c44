#include "core/plot_ids.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <ostream>
#include <random>
#include <set>
#include <vector>

namespace qm {

// Readable failure output for plot lists.
static void PrintTo(const PlotFragment& plot, std::ostream* out) {
  *out << "(" << plot.id << ", " << testing::PrintToString(plot.text) << ")";
}

namespace {

constexpr std::uint64_t MAX_ID = std::numeric_limits<std::uint64_t>::max();

std::vector<PlotFragment> plots_with_ids(std::initializer_list<std::uint64_t> ids) {
  std::vector<PlotFragment> plots;
  for (const std::uint64_t id : ids) plots.push_back({id, ""});
  return plots;
}

TEST(NextIdAfterLoad, IsTheLargestIdPlusOneOrTheStartOfTheLongestFreeRun) {
  constexpr std::uint64_t HALF = std::uint64_t{1} << 63;
  const struct {
    std::vector<PlotFragment> plots;
    std::uint64_t next;
  } cases[] = {
      {{}, 1},
      {plots_with_ids({0}), 1},
      {plots_with_ids({5, 2, 9}), 10},
      {plots_with_ids({7, 7}), 8},
      {plots_with_ids({MAX_ID - 1}), MAX_ID},
      // The largest id taken: nothing is left above it.
      {plots_with_ids({MAX_ID}), 0},
      {plots_with_ids({MAX_ID, MAX_ID}), 0},
      {plots_with_ids({0, MAX_ID}), 1},
      {plots_with_ids({MAX_ID, 2, 1, 0}), 3},
      {plots_with_ids({MAX_ID, 10, 5}), 11},
      {plots_with_ids({MAX_ID, 0, HALF}), 1},
      {plots_with_ids({MAX_ID, HALF - 1}), 0},  // two runs of equal length: the lower one
      {plots_with_ids({MAX_ID, 3, HALF - 5}), HALF - 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.plots));
    EXPECT_EQ(next_id_after_load(c.plots), c.next);
  }
}

TEST(NextIdAfterLoad, LaterInsertionsRepeatNoLoadedId) {
  std::mt19937_64 rng(7);
  const auto below = [&](std::size_t bound) { return rng() % bound; };
  // Ids at both ends of the range, small ones that collide, and any.
  const auto random_id = [&]() -> std::uint64_t {
    switch (below(4)) {
      case 0: return 0;
      case 1: return MAX_ID;
      case 2: return rng() % 100;
      default: return rng();
    }
  };
  for (int round = 0; round < 50; ++round) {
    std::vector<PlotFragment> plots(1 + below(MAX_PLOTS));
    for (PlotFragment& plot : plots) plot.id = random_id();
    plots[below(plots.size())].id = MAX_ID;
    // A dense block of small ids as well, so that wrapping around to 0 would collide.
    for (std::uint64_t id = 0; id < 2000; id += 1 + below(3)) plots.push_back({id, ""});
    std::set<std::uint64_t> loaded;
    for (const PlotFragment& plot : plots) loaded.insert(plot.id);

    std::uint64_t next_id = next_id_after_load(plots);
    for (std::size_t inserted = 0; inserted < 100000; ++inserted) {
      ASSERT_FALSE(loaded.contains(next_id++)) << "insertion " << inserted;
    }
  }
}

}  // namespace
}  // namespace qm
