/*
 * Keeps crash-recovery copies of the open document in a folder, each id owning a lock file, a
 * document file and a file holding the document's path. recovery_state freezes the texts (reusing
 * a version's frozen copy when it has one), and write_recovery_copy writes the path file first and
 * then the document, both through replace_file. CopyBuffers pools large text buffers so repeated
 * copies reuse memory once the writer lets go of them. find_recovery_copies clears away stray
 * locks, locks each copy it can, orders them newest first and discards the oldest beyond the
 * limit. RecoverySchedule decides after each frame whether to write the copy, remove it or wait.
 */
#include "document/recovery.hpp"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <random>
#include <system_error>

#include "document/document_file.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view LOCK_EXTENSION = ".lock";
constexpr std::string_view DOCUMENT_EXTENSION = ".qmdf";
constexpr std::string_view ORIGIN_EXTENSION = ".path";
// A path is a few hundred bytes; anything much longer is no file of ours.
constexpr std::uint64_t MAX_ORIGIN_BYTES = 64 * 1024;

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Errors are dropped, so a file that is already gone is no failure.
void remove_quietly(const fs::path& path) {
  std::error_code error;
  fs::remove(path, error);
}

// The temporary files replace_file names ".<target name>.<process>-<attempt>.tmp".
bool is_temporary_of(std::string_view name, std::string_view id) {
  // With id "abc", ".abc.qmdf.12-0.tmp" and ".abc.path.12-0.tmp" match, while "abc.qmdf" and
  // ".abcd.qmdf.12-0.tmp" do not.
  if (name.size() < 1 + id.size() || name[0] != '.' || name.substr(1, id.size()) != id)
    return false;
  const std::string_view rest = name.substr(1 + id.size());
  return ends_with(rest, ".tmp") &&
         (rest.starts_with(DOCUMENT_EXTENSION) || rest.starts_with(ORIGIN_EXTENSION));
}

void remove_temporaries(const fs::path& folder, std::string_view id) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = path_to_utf8(entry.path().filename());
    if (is_temporary_of(name, id)) remove_quietly(entry.path());
  }
}

std::optional<fs::path> read_origin(const fs::path& file) {
  // An empty file stands for a document without a path, which is what write_recovery_copy writes
  // for one.
  const auto bytes = read_whole_file(file, MAX_ORIGIN_BYTES);
  if (!bytes || bytes->empty()) return std::nullopt;
  return path_from_utf8(*bytes);
}

std::chrono::system_clock::time_point written_at(const fs::path& file) {
  std::error_code error;
  const auto time = fs::last_write_time(file, error);
  // A time that cannot be read becomes the clock's epoch, so that copy sorts as the oldest.
  if (error) return {};
  return std::chrono::time_point_cast<std::chrono::system_clock::duration>(
      std::chrono::file_clock::to_sys(time));
}

// The ids of the folder's copies and of its lock files, each once.
struct FolderIds {
  std::vector<std::string> copies;
  std::vector<std::string> locks_alone;
};

FolderIds folder_ids(const fs::path& folder) {
  FolderIds ids;
  std::vector<std::string> locks;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = path_to_utf8(entry.path().filename());
    // Names starting with a dot are replace_file's temporaries, not copies or locks.
    if (name.starts_with('.')) continue;
    if (ends_with(name, DOCUMENT_EXTENSION))
      ids.copies.push_back(name.substr(0, name.size() - DOCUMENT_EXTENSION.size()));
    else if (ends_with(name, LOCK_EXTENSION))
      locks.push_back(name.substr(0, name.size() - LOCK_EXTENSION.size()));
  }
  // Sorted for binary_search: with a.qmdf, a.lock and b.lock present, copies is [a] and
  // locks_alone is [b].
  std::ranges::sort(ids.copies);
  for (std::string& id : locks)
    if (!std::ranges::binary_search(ids.copies, id)) ids.locks_alone.push_back(std::move(id));
  return ids;
}

}  // namespace

RecoveryFiles recovery_files(const fs::path& folder, std::string_view id) {
  // For id "x" this gives folder/x.lock, folder/x.qmdf and folder/x.path.
  const auto named = [&](std::string_view extension) {
    return folder / path_from_utf8(std::string(id).append(extension));
  };
  return {named(LOCK_EXTENSION), named(DOCUMENT_EXTENSION), named(ORIGIN_EXTENSION)};
}

std::string new_recovery_id() {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  std::random_device random;
  char id[32];
  // Twelve hex digits of milliseconds, a dash and eight random hex digits make 21 characters plus
  // the terminator, which fits in 32.
  std::snprintf(id, sizeof id, "%012" PRIx64 "-%08x", static_cast<std::uint64_t>(now.count()),
                random());
  return id;
}

std::shared_ptr<std::string> CopyBuffers::free_buffer(std::size_t size) {
  // The smallest buffer that is large enough and held by the pool alone: with free capacities of
  // 10 MiB and 4 MiB, a 3 MiB text gets the 4 MiB one.
  std::shared_ptr<std::string> best;
  for (const auto& buffer : kept_)
    if (buffer.use_count() == 1 && buffer->capacity() >= size &&
        (!best || buffer->capacity() < best->capacity()))
      best = buffer;
  // The writer let go of it on its own thread: what it did with the buffer is done before this
  // one writes it.
  if (best) std::atomic_thread_fence(std::memory_order_acquire);
  return best;
}

void CopyBuffers::trim() {
  std::vector<std::shared_ptr<std::string>> free;
  // Buffers still held elsewhere stay; of the free ones only the two largest are kept.
  std::erase_if(kept_, [&](std::shared_ptr<std::string>& buffer) {
    if (buffer.use_count() != 1) return false;
    free.push_back(std::move(buffer));
    return true;
  });
  std::ranges::sort(free, std::ranges::greater{},
                    [](const std::shared_ptr<std::string>& b) { return b->capacity(); });
  if (free.size() > 2) free.resize(2);
  for (auto& buffer : free) kept_.push_back(std::move(buffer));
}

std::shared_ptr<const std::string> CopyBuffers::copy(std::string_view text) {
  // Texts below POOLED_BYTES get an allocation of their own and never enter the pool.
  if (text.size() < POOLED_BYTES) return std::make_shared<const std::string>(text);
  std::shared_ptr<std::string> buffer = free_buffer(text.size());
  if (!buffer) {
    buffer = std::make_shared<std::string>();
    kept_.push_back(buffer);
  }
  buffer->assign(text);
  // Trimming after the assign leaves this buffer alone, since the returned pointer still holds it.
  trim();
  return buffer;
}

std::move_only_function<void()> CopyBuffers::spare_for(std::size_t size) {
  // A spare is needed only for a large text that no free buffer already fits; for an 8 MiB text
  // the job grows a new buffer to 9 MiB.
  if (size < POOLED_BYTES || free_buffer(size)) return nullptr;
  auto buffer = std::make_shared<std::string>();
  kept_.push_back(buffer);
  trim();
  // Room to grow by an eighth before a hand-over needs a larger one.
  return [buffer = std::move(buffer), room = size + size / 8]() mutable {
    buffer->resize(room);  // writes every page
    buffer->clear();       // keeps them
    // Dropping the job's reference leaves the pool as the only holder, which is what free_buffer
    // looks for.
    buffer.reset();
  };
}

namespace {

FrozenText share_or_copy(const std::string& text, TextVersion& version, CopyBuffers& buffers) {
  // A version that already holds a frozen copy is shared as it is, so an unchanged text is copied
  // once.
  if (!version.frozen) version.frozen = buffers.copy(text);
  return {version.key, version.revision, version.frozen};
}

}  // namespace

RecoveryState recovery_state(EditorApp& app, CopyBuffers& buffers) {
  RecoveryState state;
  state.document.plots.reserve(app.plots.size());
  for (PlotFragment& plot : app.plots)
    state.document.plots.push_back({plot.id, share_or_copy(plot.text, plot.version, buffers)});
  state.document.composed_text = share_or_copy(app.composed_text, app.composed_version, buffers);
  state.path = app.current_path;
  return state;
}

std::vector<std::move_only_function<void()>> spares_for_changed_texts(const EditorApp& app,
                                                                      CopyBuffers& buffers) {
  std::vector<std::move_only_function<void()>> work;
  const auto spare = [&](const std::string& text, const TextVersion& version) {
    // Texts already frozen need no buffer, and small ones are not pooled.
    if (version.frozen || text.size() < CopyBuffers::POOLED_BYTES) return;
    if (auto job = buffers.spare_for(text.size())) work.push_back(std::move(job));
  };
  spare(app.composed_text, app.composed_version);
  for (const PlotFragment& plot : app.plots) spare(plot.text, plot.version);
  return work;
}

std::expected<void, std::string> write_recovery_copy(const RecoveryFiles& files,
                                                     const RecoveryState& state) {
  // The path file is written before the document.
  const std::string origin = state.path ? path_to_utf8(*state.path) : std::string();
  if (auto written = replace_file(files.origin, origin); !written) return written;
  SaveData document;
  document.plots.reserve(state.document.plots.size());
  for (const FrozenPlot& plot : state.document.plots)
    document.plots.emplace_back(plot.id, std::string(plot.text.view()));
  document.composed_text = state.document.composed_text.view();
  return replace_file(files.document, write_document(document));
}

void remove_recovery_copy(const RecoveryFiles& files) {
  remove_quietly(files.document);
  remove_quietly(files.origin);
  // The document file's stem is the copy's id, which names its temporaries.
  const std::string id = path_to_utf8(files.document.stem());
  remove_temporaries(files.document.parent_path(), id);
}

std::vector<FoundCopy> find_recovery_copies(const fs::path& folder) {
  const FolderIds ids = folder_ids(folder);
  // A lock with no copy is deleted along with its files when this process can take it; one held by
  // another process stays.
  for (const std::string& id : ids.locks_alone) {
    const RecoveryFiles files = recovery_files(folder, id);
    if (auto lock = try_lock_file(files.lock, false)) delete_recovery_files(files);
  }

  std::vector<FoundCopy> found;
  std::size_t held_elsewhere = 0;
  for (const std::string& id : ids.copies) {
    RecoveryFiles files = recovery_files(folder, id);
    // A copy whose lock cannot be taken belongs to another running process and is left alone, but
    // still counts toward the limit.
    auto lock = try_lock_file(files.lock, true);
    if (!lock) {
      ++held_elsewhere;
      continue;
    }
    std::error_code error;
    if (!fs::is_regular_file(files.document, error)) {
      // Discarded by another program since the folder was read.
      remove_quietly(files.lock);
      continue;
    }
    const auto written = written_at(files.document);
    auto origin = read_origin(files.origin);
    found.push_back({std::move(files), written, std::move(origin), std::move(*lock)});
  }
  // Newest first; stable_sort keeps id order among copies with equal times.
  std::ranges::stable_sort(found, std::ranges::greater{}, &FoundCopy::written);

  // Copies held elsewhere plus those found here are cut to MAX_RECOVERY_COPIES - 1 by discarding
  // the oldest found ones.
  while (!found.empty() && held_elsewhere + found.size() > MAX_RECOVERY_COPIES - 1) {
    discard_recovery_copy(found.back());
    found.pop_back();
  }
  return found;
}

void delete_recovery_files(const RecoveryFiles& files) {
  remove_recovery_copy(files);
  remove_quietly(files.lock);
}

void discard_recovery_copy(FoundCopy& copy) {
  delete_recovery_files(copy.files);
  // Replacing the lock releases it only after the files are gone.
  copy.lock = FileLock();
}

std::expected<SaveData, std::string> read_recovery_copy(const FoundCopy& copy) {
  return read_document(copy.files.document);
}

// An empty string when the time cannot be converted or formatted.
std::string copy_time_text(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
#ifdef _WIN32
  if (localtime_s(&local, &seconds) != 0) return {};
#else
  if (localtime_r(&seconds, &local) == nullptr) return {};
#endif
  char text[32];
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) == 0) return {};
  return text;
}

DocumentRevisions document_revisions(const EditorApp& app) {
  DocumentRevisions revisions;
  revisions.plots.reserve(app.plots.size());
  for (const PlotFragment& plot : app.plots)
    revisions.plots.emplace_back(plot.id, plot.version.revision);
  revisions.composed = app.composed_version.revision;
  return revisions;
}

void RecoverySchedule::settle(DocumentRevisions saved) {
  saved_ = std::move(saved);
  waiting_since_.reset();
}

RecoverySchedule::Step RecoverySchedule::after_frame(const DocumentRevisions& now,
                                                     std::int64_t now_ms, bool at_once) {
  // changed_at_ follows the latest change, while waiting_since_ marks the first change since the
  // last write or removal.
  if (now != last_seen_) {
    last_seen_ = now;
    changed_at_ = now_ms;
    if (!waiting_since_) waiting_since_ = now_ms;
  }
  // The document is back at its saved state, so an existing copy is removed and nothing is
  // written.
  if (now == saved_) {
    waiting_since_.reset();
    if (!copy_exists_) return Step::None;
    copy_exists_ = false;
    copied_ = saved_;
    return Step::Remove;
  }
  // The copy on disk already holds this state.
  if (copy_exists_ && now == copied_) {
    waiting_since_.reset();
    return Step::None;
  }
  if (!waiting_since_) waiting_since_ = now_ms;
  // A write is due when forced, after RECOVERY_PAUSE_MS without a change, or after
  // RECOVERY_LONGEST_MS of waiting even while edits keep arriving.
  const bool due = at_once || now_ms - changed_at_ >= RECOVERY_PAUSE_MS ||
                   now_ms - *waiting_since_ >= RECOVERY_LONGEST_MS;
  if (!due) return Step::None;
  copied_ = now;
  copy_exists_ = true;
  waiting_since_.reset();
  return Step::Write;
}

int RecoverySchedule::wake_after_ms(std::int64_t now_ms) const {
  // -1 means nothing is waiting to be written.
  if (!waiting_since_) return -1;
  const std::int64_t due =
      std::min(changed_at_ + RECOVERY_PAUSE_MS, *waiting_since_ + RECOVERY_LONGEST_MS);
  // A moment that has already passed gives 0, so the caller wakes at once.
  return static_cast<int>(std::max<std::int64_t>(due - now_ms, 0));
}

}  // namespace qm
