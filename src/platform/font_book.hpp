// The chosen Japanese font, read from the system and handed to the toolkit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/font_choice.hpp"
#include "imgui.h"
#include "platform/font_files.hpp"

namespace qm {

// The font definitions waiting for the next frame, and the ones in use. The toolkit's atlas
// must not change inside a frame, so an installation takes effect at the start of the next one.
class FontBook {
 public:
  using Lookup = std::optional<FontFile> (*)(FontChoice);

  // `lookup` says which file holds the font of a choice; the system's fonts unless a test says.
  explicit FontBook(Lookup lookup = font_file_for) : lookup_(lookup) {}

  // Reads the font file of `choice`. When it cannot be read nothing changes and the fonts in
  // effect stay. Returns whether the file was read.
  bool install(FontChoice choice);

  // Hands pending definitions to the toolkit; called between frames. The face in use is not
  // handed over again. A face the toolkit cannot load (bytes that are no font, a face index the
  // file does not hold) is dropped, and the fonts in effect stay.
  void apply_pending();
  // Whether definitions wait for apply_pending.
  bool has_pending() const { return pending_.has_value(); }

  // Moves whenever apply_pending hands the toolkit other fonts: measured text must be measured
  // again.
  std::uint64_t generation() const { return generation_; }

 private:
  // The toolkit's own allocation, which the atlas takes over and frees.
  struct AtlasFree {
    void operator()(void* data) const { IM_FREE(data); }
  };
  struct Font {
    FontFile file;
    std::unique_ptr<void, AtlasFree> data;
    std::size_t size = 0;
  };

  Lookup lookup_;
  std::optional<Font> pending_;
  std::optional<FontFile> in_use_;
  std::uint64_t generation_ = 0;
};

}  // namespace qm
