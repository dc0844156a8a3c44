// A clipboard for the commands' tests: records what it is handed and gives back a fixed text,
// counting the reads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/system_services.hpp"

namespace qm::testing {

struct RecordingClipboard {
  explicit RecordingClipboard(std::optional<std::string> text = std::nullopt)
      : contents(std::move(text)) {}

  std::vector<std::string> handed;
  std::optional<std::string> contents;
  int reads = 0;

  Clipboard clipboard() {
    return {[this](std::string_view text) { handed.emplace_back(text); },
            [this] {
              ++reads;
              return contents;
            }};
  }
};

}  // namespace qm::testing
