/*
 * Copies large texts into reused string buffers shared with the writer, and builds the recovery
 * state a frame hands over. kept_ holds every pooled buffer with the room this thread last gave
 * it; a use_count of one means only kept_ holds it, so it may be refilled. copy and spare_for add
 * buffers, and trim then keeps every held one but only the two largest free ones. recovery_state
 * copies each text at most once per revision through share_or_copy.
 */
#include "recovery/copy_buffers.hpp"

#include <algorithm>
#include <utility>

namespace qm {

CopyBuffers::Kept* CopyBuffers::free_buffer(std::size_t size) {
  Kept* best = nullptr;
  for (Kept& kept : kept_)
    if (kept.buffer.use_count() == 1 && kept.room >= size && kept.room / 2 <= size &&
        (!best || kept.room < best->room))
      best = &kept;
  return best;
}

void CopyBuffers::trim() {
  std::vector<Kept> free;
  std::erase_if(kept_, [&](Kept& kept) {
    if (kept.buffer.use_count() != 1) return false;
    free.push_back(std::move(kept));
    return true;
  });
  std::ranges::sort(free, std::ranges::greater{}, &Kept::room);
  if (free.size() > 2) free.resize(2);
  for (Kept& kept : free) kept_.push_back(std::move(kept));
}

std::shared_ptr<const std::string> CopyBuffers::copy(std::string_view text, WriterState writer) {
  // Texts under 64 KiB get a fresh buffer of their own and are never pooled.
  if (text.size() < POOLED_BYTES) return std::make_shared<const std::string>(text);
  // A free buffer is refilled only while the writer is idle; otherwise a new buffer is added.
  Kept* kept = writer == WriterState::Idle ? free_buffer(text.size()) : nullptr;
  if (!kept) kept = &kept_.emplace_back(Kept{std::make_shared<std::string>(), 0});
  kept->buffer->assign(text);
  // The room recorded is the capacity after assign, which may exceed the text's size.
  kept->room = kept->buffer->capacity();
  std::shared_ptr<std::string> buffer = kept->buffer;
  trim();
  return buffer;
}

std::move_only_function<void()> CopyBuffers::spare_for(std::size_t size) {
  // Nothing is made when a free buffer already fits, so repeated calls for one size add no further
  // spares.
  if (size < POOLED_BYTES || free_buffer(size)) return nullptr;
  // Room to grow by an eighth before a hand-over needs a larger one.
  const std::size_t room = size + size / 8;
  auto buffer = std::make_shared<std::string>();
  kept_.push_back({buffer, room});
  trim();
  return [buffer = std::move(buffer), room]() mutable {
    buffer->resize(room);  // writes every page
    buffer->clear();       // keeps them
    buffer.reset();
  };
}

namespace {

FrozenText share_or_copy(const std::string& text, TextVersion& version, CopyBuffers& buffers,
                         WriterState writer) {
  // The copy is stored in version.frozen, so later calls for the same revision share it.
  if (!version.frozen) version.frozen = buffers.copy(text, writer);
  return {version.key, version.revision, version.frozen};
}

}  // namespace

RecoveryState recovery_state(EditorApp& app, CopyBuffers& buffers, WriterState writer) {
  RecoveryState state;
  state.document.plots.reserve(app.plots.size());
  for (PlotFragment& plot : app.plots)
    state.document.plots.push_back(
        {plot.id, share_or_copy(plot.text, plot.version, buffers, writer)});
  state.document.composed_text =
      share_or_copy(app.composed_text, app.composed_version, buffers, writer);
  state.path = app.current_path;
  state.file = app.current_file;
  return state;
}

std::vector<std::move_only_function<void()>> spares_for_changed_texts(const EditorApp& app,
                                                                      CopyBuffers& buffers) {
  std::vector<std::move_only_function<void()>> work;
  const auto spare = [&](const std::string& text, const TextVersion& version) {
    if (version.frozen || text.size() < CopyBuffers::POOLED_BYTES) return;
    if (auto job = buffers.spare_for(text.size())) work.push_back(std::move(job));
  };
  spare(app.composed_text, app.composed_version);
  for (const PlotFragment& plot : app.plots) spare(plot.text, plot.version);
  return work;
}

}  // namespace qm
