#include "recovery/copy_files.hpp"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <random>
#include <system_error>

#include "document/document_file.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view LOCK_EXTENSION = ".lock";
constexpr std::string_view COPY_EXTENSION = ".qmcopy";
constexpr std::string_view OFFER_EXTENSION = ".offer";
constexpr std::string_view OLD_DOCUMENT_EXTENSION = ".qmdf";
constexpr std::string_view OLD_ORIGIN_EXTENSION = ".path";
// A path is a few hundred bytes; anything much longer is no file of ours.
constexpr std::uint64_t MAX_ORIGIN_BYTES = 64 * 1024;
// The copy's first line; a later format gets another number.
constexpr std::string_view COPY_FORMAT = "Quillmere recovery copy 1\n";

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool present(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// Deletes `path` unless it is missing: the system's text of the failure.
std::optional<std::string> remove_file(const fs::path& path) {
  std::error_code error;
  if (fs::remove(path, error) || !error || error == std::errc::no_such_file_or_directory)
    return std::nullopt;
  return error.message();
}

// The temporary files replace_file names ".<target name>.<process>-<attempt>.tmp", the target's
// name cut short where the path would be too long (on Windows), its beginning kept. A name cut to
// less than the id could be another copy's, and is left alone.
bool is_temporary_of(std::string_view name, std::string_view id) {
  if (!name.starts_with('.') || !ends_with(name, ".tmp")) return false;
  std::string_view rest = name.substr(1, name.size() - 1 - 4);  // "<target name>.<p>-<a>"
  const std::size_t numbers = rest.rfind('.');
  if (numbers == std::string_view::npos) return false;
  const std::string_view counts = rest.substr(numbers + 1);
  const std::size_t dash = counts.find('-');
  const auto digits = [](std::string_view part) {
    return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (dash == std::string_view::npos || !digits(counts.substr(0, dash)) ||
      !digits(counts.substr(dash + 1)))
    return false;
  const std::string_view target = rest.substr(0, numbers);
  if (target.size() < id.size()) return false;
  return std::ranges::any_of(
      std::initializer_list<std::string_view>{COPY_EXTENSION, OLD_DOCUMENT_EXTENSION,
                                              OLD_ORIGIN_EXTENSION},
      [&](std::string_view extension) {
        return (std::string(id) + std::string(extension)).starts_with(target);
      });
}

void remove_temporaries(const fs::path& folder, std::string_view id) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = path_to_utf8(entry.path().filename());
    if (is_temporary_of(name, id)) remove_file(entry.path());
  }
}

std::string id_of(const RecoveryFiles& files) { return path_to_utf8(files.lock.stem()); }

std::chrono::system_clock::time_point written_at(const fs::path& file) {
  std::error_code error;
  const auto time = fs::last_write_time(file, error);
  if (error) return {};
  return std::chrono::time_point_cast<std::chrono::system_clock::duration>(
      std::chrono::file_clock::to_sys(time));
}

// ---------------------------------------------------------------------------------------------
// The copy's format

// Reads the copy's fields off the front of its bytes, each a line "<name> <values>" or a line
// "<name> <length>" followed by that many bytes and a line feed.
class CopyReader {
 public:
  explicit CopyReader(std::string_view bytes) : rest_(bytes) {}

  bool take(std::string_view expected) {
    if (!rest_.starts_with(expected)) return false;
    rest_.remove_prefix(expected.size());
    return true;
  }
  // The values of the line that starts with `name` and a space, or nothing.
  std::optional<std::string_view> line(std::string_view name) {
    if (!rest_.starts_with(name) || rest_.substr(name.size()).substr(0, 1) != " ") return {};
    const std::size_t end = rest_.find('\n');
    if (end == std::string_view::npos) return {};
    const std::string_view values = rest_.substr(name.size() + 1, end - name.size() - 1);
    rest_.remove_prefix(end + 1);
    return values;
  }
  // The `length` bytes that follow.
  std::optional<std::string_view> bytes(std::uint64_t length) {
    if (length > rest_.size()) return {};
    const std::string_view taken = rest_.substr(0, length);
    rest_.remove_prefix(length);
    return taken;
  }
  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// One unsigned number and what follows it in `text`, or nothing.
template <class Number>
std::optional<Number> number_from(std::string_view& text, int base = 10) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end == text.data()) return {};
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

struct CopyHeader {
  std::optional<fs::path> path;
  std::optional<FileIdentity> file;
  std::string_view document;
};

std::optional<CopyHeader> read_header(std::string_view bytes) {
  CopyReader reader(bytes);
  CopyHeader header;
  if (!reader.take(COPY_FORMAT)) return {};
  auto path = reader.line("path");
  if (!path) return {};
  if (*path != "none") {
    const auto length = number_from<std::uint64_t>(*path);
    if (!length || !path->empty() || *length > MAX_ORIGIN_BYTES) return {};
    const auto text = reader.bytes(*length);
    if (!text || !reader.take("\n")) return {};
    header.path = path_from_utf8(*text);
  }
  auto file = reader.line("file");
  if (!file) return {};
  if (*file != "none") {
    FileIdentity identity;
    const auto size = number_from<std::uint64_t>(*file);
    const bool spaced = size && file->starts_with(' ');
    if (spaced) file->remove_prefix(1);
    const auto modified = spaced ? number_from<std::int64_t>(*file) : std::nullopt;
    const bool spaced_again = modified && file->starts_with(' ');
    if (spaced_again) file->remove_prefix(1);
    const auto hash = spaced_again ? number_from<std::uint64_t>(*file, 16) : std::nullopt;
    if (!hash || !file->empty()) return {};
    header.file = FileIdentity{*size, *modified, *hash};
  }
  auto document = reader.line("document");
  if (!document) return {};
  const auto length = number_from<std::uint64_t>(*document);
  if (!length || !document->empty() || *length != reader.rest().size()) return {};
  header.document = reader.rest();
  return header;
}

constexpr std::string_view DAMAGED_COPY = "not a recovery copy, or a damaged one";

// What read_recovery_copy and the search read of a copy, from its file or an earlier version's.
struct CopyContents {
  MappedFile mapped;
  CopyHeader header;
};

std::expected<CopyContents, std::string> map_copy(const RecoveryFiles& files) {
  auto mapped = map_whole_file(files.copy, MAX_DOCUMENT_BYTES + MAX_ORIGIN_BYTES + 1024);
  if (!mapped) return std::unexpected(mapped.error());
  auto header = read_header(mapped->bytes());
  if (!header) return std::unexpected(std::string(DAMAGED_COPY));
  return CopyContents{std::move(*mapped), *header};
}

std::optional<fs::path> read_old_origin(const fs::path& file) {
  const auto bytes = read_whole_file(file, MAX_ORIGIN_BYTES);
  if (!bytes || bytes->empty()) return std::nullopt;
  return path_from_utf8(*bytes);
}

// Whether the document's file looks as it did when the copy was written: the same size and time.
// A copy that knew nothing of its file cannot tell.
bool file_looks_changed(const CopyHeader& header) {
  if (!header.path) return false;
  if (!header.file) return true;
  std::error_code error;
  const auto size = fs::file_size(*header.path, error);
  return error || size != header.file->size || modified_time(*header.path) != header.file->modified;
}

// ---------------------------------------------------------------------------------------------
// The folder

// The ids of the folder's copies, lock files and offer files, each list sorted.
struct FolderIds {
  std::vector<std::string> copies;
  std::vector<std::string> locks;
};

FolderIds folder_ids(const fs::path& folder) {
  FolderIds ids;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = path_to_utf8(entry.path().filename());
    if (name.starts_with('.')) continue;
    for (const std::string_view extension : {COPY_EXTENSION, OLD_DOCUMENT_EXTENSION})
      if (ends_with(name, extension))
        ids.copies.push_back(name.substr(0, name.size() - extension.size()));
    if (ends_with(name, LOCK_EXTENSION))
      ids.locks.push_back(name.substr(0, name.size() - LOCK_EXTENSION.size()));
  }
  for (auto* list : {&ids.copies, &ids.locks}) {
    std::ranges::sort(*list);
    const auto repeated = std::ranges::unique(*list);
    list->erase(repeated.begin(), repeated.end());
  }
  return ids;
}

bool has_copy(const RecoveryFiles& files) {
  return present(files.copy) || present(files.old_document);
}

// The lock of an existing file, or of one made now when it is missing.
std::optional<FileLock> lock_of(const fs::path& path) {
  if (auto lock = try_lock_file(path, LockOpening::Existing)) return lock;
  if (present(path)) return std::nullopt;
  return try_lock_file(path, LockOpening::CreateIfMissing);
}

// Whether the copy whose lock another program holds is only being offered by it.
bool only_offered_elsewhere(const RecoveryFiles& files) {
  return present(files.offer) && !try_lock_file(files.offer, LockOpening::Existing);
}

}  // namespace

RecoveryFiles recovery_files(const fs::path& folder, std::string_view id) {
  const auto named = [&](std::string_view extension) {
    return folder / path_from_utf8(std::string(id).append(extension));
  };
  return {named(LOCK_EXTENSION), named(COPY_EXTENSION), named(OFFER_EXTENSION),
          named(OLD_DOCUMENT_EXTENSION), named(OLD_ORIGIN_EXTENSION)};
}

std::string new_recovery_id() {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  std::random_device random;
  char id[32];
  std::snprintf(id, sizeof id, "%012" PRIx64 "-%08x", static_cast<std::uint64_t>(now.count()),
                random());
  return id;
}

std::string recovery_copy_bytes(const RecoveryState& state) {
  std::vector<PlotText> plots;
  plots.reserve(state.document.plots.size());
  for (const FrozenPlot& plot : state.document.plots) plots.push_back({plot.id, plot.text.view()});
  // The document is written into the string that holds the whole copy, so that no second string
  // of the document's size is ever made.
  std::string header(COPY_FORMAT);
  if (state.path) {
    const std::string path = path_to_utf8(*state.path);
    header.append("path ").append(std::to_string(path.size())).append("\n").append(path).append("\n");
  } else {
    header.append("path none\n");
  }
  if (state.file) {
    char line[80];
    std::snprintf(line, sizeof line, "file %" PRIu64 " %" PRId64 " %016" PRIx64 "\n",
                  state.file->size, state.file->modified, state.file->hash);
    header.append(line);
  } else {
    header.append("file none\n");
  }
  return write_document(plots, state.document.composed_text.view(), [&](std::size_t size) {
    return header.append("document ").append(std::to_string(size)).append("\n");
  });
}

std::expected<void, std::string> write_recovery_copy(const RecoveryFiles& files,
                                                     const RecoveryState& state) {
  return replace_file(files.copy, recovery_copy_bytes(state));
}

std::expected<RecoveredCopy, std::string> read_recovery_copy(const RecoveryFiles& files) {
  try {
    if (!present(files.copy) && present(files.old_document)) {
      auto document = read_document(files.old_document);
      if (!document) return std::unexpected(std::move(document.error()));
      return RecoveredCopy{std::move(*document), read_old_origin(files.old_origin), std::nullopt};
    }
    const auto contents = map_copy(files);
    if (!contents) return std::unexpected(contents.error());
    auto document = parse_document(contents->header.document);
    if (!document) return std::unexpected(std::move(document.error()));
    return RecoveredCopy{std::move(*document), contents->header.path, contents->header.file};
  } catch (const std::bad_alloc&) {
    return std::unexpected(system_error_text(ENOMEM));
  }
}

void remove_recovery_copy(const RecoveryFiles& files) {
  remove_file(files.copy);
  remove_file(files.old_document);
  remove_file(files.old_origin);
  remove_temporaries(files.copy.parent_path(), id_of(files));
}

std::expected<void, std::string> delete_recovery_files(const RecoveryFiles& files) {
  std::optional<std::string> failed;
  for (const fs::path* path : {&files.copy, &files.old_document, &files.old_origin})
    if (auto error = remove_file(*path); error && !failed) failed = std::move(error);
  remove_temporaries(files.copy.parent_path(), id_of(files));
  // The copy first: a lock file alone is swept by the next start, a copy without one offered.
  if (failed) return std::unexpected(path_to_utf8(files.copy) + ": " + *failed);
  remove_file(files.offer);
  remove_file(files.lock);
  return {};
}

std::expected<void, std::string> discard_recovery_copy(FoundCopy& copy) {
  auto deleted = delete_recovery_files(copy.files);
  copy.offer_lock = FileLock();
  copy.lock = FileLock();
  return deleted;
}

std::vector<FoundCopy> find_recovery_copies(const fs::path& folder, const ErrorLine& error_line) {
  FolderIds ids = folder_ids(folder);
  // Lock files without a copy: a program that ended before it wrote one, or a discard cut short.
  // A copy may have been written since the folder was read; then it is one to offer.
  for (const std::string& id : ids.locks) {
    if (std::ranges::binary_search(ids.copies, id)) continue;
    const RecoveryFiles files = recovery_files(folder, id);
    const auto lock = try_lock_file(files.lock, LockOpening::Existing);
    if (!lock) continue;
    if (has_copy(files)) {
      ids.copies.insert(std::ranges::upper_bound(ids.copies, id), id);
      continue;
    }
    remove_temporaries(folder, id);
    remove_file(files.offer);
    remove_file(files.lock);
  }

  struct Candidate {
    FoundCopy copy;
    bool offered_before = false;
  };
  std::vector<Candidate> found;
  std::size_t kept_elsewhere = 0;
  std::optional<std::string> undeletable;
  for (const std::string& id : ids.copies) {
    RecoveryFiles files = recovery_files(folder, id);
    auto lock = lock_of(files.lock);
    if (!lock) {
      if (!only_offered_elsewhere(files)) ++kept_elsewhere;
      continue;
    }
    if (!has_copy(files)) {
      // Discarded by another program since the folder was read.
      remove_file(files.lock);
      continue;
    }
    Candidate candidate;
    candidate.offered_before = present(files.offer);
    if (auto offer = lock_of(files.offer)) {
      candidate.copy.offer_lock = std::move(*offer);
    } else if (!undeletable) {
      undeletable = "the folder cannot be written";
    }
    if (present(files.copy)) {
      if (const auto contents = map_copy(files)) {
        candidate.copy.document_path = contents->header.path;
        candidate.copy.file_changed = file_looks_changed(contents->header);
      }
      candidate.copy.written = written_at(files.copy);
    } else {
      candidate.copy.document_path = read_old_origin(files.old_origin);
      candidate.copy.file_changed = candidate.copy.document_path.has_value();
      candidate.copy.written = written_at(files.old_document);
    }
    candidate.copy.files = std::move(files);
    candidate.copy.lock = std::move(*lock);
    found.push_back(std::move(candidate));
  }
  std::ranges::stable_sort(found, std::ranges::greater{},
                           [](const Candidate& c) { return c.copy.written; });

  // Room for the caller's own copy: the oldest of those offered before go first.
  std::size_t count = kept_elsewhere + found.size() + 1;
  for (auto it = found.end(); it != found.begin() && count > MAX_RECOVERY_COPIES;) {
    --it;
    if (!it->offered_before) continue;
    if (auto deleted = discard_recovery_copy(it->copy); !deleted) {
      if (!undeletable) undeletable = deleted.error();
      continue;
    }
    it = found.erase(it);
    --count;
  }

  if (undeletable && error_line)
    error_line("Recovery error: the copies in " + path_to_utf8(folder) +
               " cannot be deleted: " + *undeletable);
  std::vector<FoundCopy> copies;
  copies.reserve(found.size());
  for (Candidate& candidate : found) copies.push_back(std::move(candidate.copy));
  return copies;
}

}  // namespace qm
