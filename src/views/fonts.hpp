// Installing the chosen Japanese font into the toolkit.
#pragma once

#include <optional>
#include <vector>

#include "core/app_state.hpp"

namespace qm {

// The font definitions waiting for the next frame, and the ones in use. The toolkit's atlas
// must not change inside a frame, so an installation takes effect at the start of the next one.
class FontBook {
 public:
  // Reads the font file of `choice`. When it cannot be read nothing changes and the fonts in
  // effect stay. Returns whether the file was read.
  bool install(FontChoice choice);

  // Hands pending definitions to the toolkit; called between frames. Definitions equal to the
  // ones in use are skipped.
  void apply_pending();

 private:
  std::optional<std::vector<unsigned char>> pending_;
  std::vector<unsigned char> in_use_;
};

}  // namespace qm
