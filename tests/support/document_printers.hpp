// Readable failure output for documents in the tests' assertions.
#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include "core/app_state.hpp"

namespace qm {

inline void PrintTo(const PlotFragment& plot, std::ostream* out) {
  *out << "(" << plot.id << ", " << ::testing::PrintToString(plot.text) << ")";
}

inline void PrintTo(const SaveData& data, std::ostream* out) {
  *out << "{plots: " << ::testing::PrintToString(data.plots)
       << ", composed_text: " << ::testing::PrintToString(data.composed_text) << "}";
}

}  // namespace qm
