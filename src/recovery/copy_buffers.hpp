// What a frame hands the background writer for a recovery copy, and the buffers it copies large
// texts into.
//
// A frame copies a changed 10 MiB text in about a millisecond into memory the program has used
// before, and in tens of milliseconds into fresh memory, whose every page the system must first
// map (on virtual machines especially). So a buffer that nothing holds any more (the writer is
// done with it, and no text or history entry shares it) is filled again, and a spare is made ready
// on the writer's thread before it is needed. Smaller texts get buffers of their own.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.hpp"
#include "files/files.hpp"

namespace qm {

// What a copy holds, handed from a frame to the writer: the document's texts, as the history keeps
// them, its path and what the program knew of that file.
struct RecoveryState {
  HistorySnapshot document;
  std::optional<std::filesystem::path> path;
  std::optional<FileIdentity> file;
};

// Whether the writer may still hold a buffer it was handed: a buffer nothing else holds is filled
// again only once the frames have seen the writer idle, which orders everything the writer did
// with it before the new bytes.
enum class WriterState { Busy, Idle };

class CopyBuffers {
 public:
  static constexpr std::size_t POOLED_BYTES = std::size_t{64} << 10;

  // A buffer holding `text`.
  std::shared_ptr<const std::string> copy(std::string_view text, WriterState writer);
  // When no buffer that nothing holds has room for `size` bytes: a new one, kept here, and the
  // work that makes it ready (its memory touched), for the writer's thread to run. Nothing
  // otherwise.
  std::move_only_function<void()> spare_for(std::size_t size);

 private:
  // The room of a kept buffer as this thread last made it: the writer may be growing a spare
  // meanwhile, so its capacity() is not read here.
  struct Kept {
    std::shared_ptr<std::string> buffer;
    std::size_t room = 0;
  };

  // The smallest buffer with room for `size` that nothing but this holds, and not more than twice
  // as large (a larger one would keep memory the history does not see as its text's); null if
  // none.
  Kept* free_buffer(std::size_t size);
  // Keeps at most two buffers that nothing else holds, the largest.
  void trim();

  std::vector<Kept> kept_;
};

// The document as it stands: each text shares the buffer its revision has already (from the
// history or the last hand-over) or is copied into one of `buffers`, which the live text then
// points at, so that the next hand-over and the next history entry share it. Throws only
// std::bad_alloc.
RecoveryState recovery_state(EditorApp& app, CopyBuffers& buffers, WriterState writer);

// Work that makes spares ready for the large texts that changed since they were last handed over,
// to be run before their next hand-over.
std::vector<std::move_only_function<void()>> spares_for_changed_texts(const EditorApp& app,
                                                                      CopyBuffers& buffers);

}  // namespace qm
