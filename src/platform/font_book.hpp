// The chosen Japanese font, read from the system and handed to the toolkit.
#pragma once

#include <optional>
#include <string>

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
  std::optional<std::string> pending_;
  std::string in_use_;  // the atlas reads the font where this keeps it
};

}  // namespace qm
