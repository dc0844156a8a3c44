// The chosen Japanese font, mapped from the system's file and handed to the toolkit.
#pragma once

#include <cstdint>
#include <optional>

#include "core/font_choice.hpp"
#include "files/files.hpp"
#include "imgui.h"
#include "platform/font_files.hpp"

namespace qm {

// The font definitions waiting for the next frame, and the ones in use. The toolkit's atlas
// must not change inside a frame, so an installation takes effect at the start of the next one.
//
// The atlas reads the font in use straight from the book's mapping of its file, without a copy,
// so the book must outlive the toolkit context it hands fonts to, and may be replaced by another
// only while no font of its is in use.
class FontBook {
 public:
  using Lookup = std::optional<FontFile> (*)(FontChoice);

  // `lookup` says which file holds the font of a choice; the system's fonts unless a test says.
  explicit FontBook(Lookup lookup = font_file_for) : lookup_(lookup) {}
  FontBook(FontBook&&) noexcept = default;
  FontBook& operator=(FontBook&& other) noexcept;

  // Maps the font file of `choice`. When it cannot be mapped nothing changes and the fonts in
  // effect stay. Returns whether the file was mapped.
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
  struct Font {
    FontFile file;
    MappedFile bytes;
  };

  Lookup lookup_;
  std::optional<Font> pending_;
  // The face the atlas draws with; its mapping goes only once the atlas has let go of it.
  std::optional<Font> in_use_;
  std::uint64_t generation_ = 0;
};

}  // namespace qm
