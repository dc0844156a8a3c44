// Where the fonts of the four font choices lie on this system.
#pragma once

#include <filesystem>
#include <optional>

#include "core/app_state.hpp"

namespace qm {

// The font file installed for `choice`, or nothing when its family is not on the system.
std::optional<std::filesystem::path> font_file_for(FontChoice choice);

}  // namespace qm
