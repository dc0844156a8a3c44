/*
 * Shared file helpers that make no system call of their own: the too-large error text, a reader
 * wrapper that turns exceptions into error texts, moving and destroying mappings and locks,
 * private folder creation and a portable content hash. identity_of records a file's size,
 * modification time and hash; still_holds compares the size first and hashes the file only when
 * the sizes match.
 */
#include "files/files.hpp"

#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>
#include <utility>

#include "files/read_to_limit.hpp"

namespace qm {

std::string file_too_large_text(std::uint64_t max_bytes) {
  // The largest binary unit that states the limit exactly, so that 1 GiB does not read as
  // 1073741824 bytes.
  static constexpr std::array<std::pair<unsigned, const char*>, 6> UNITS = {{
      {60, " EiB"},
      {50, " PiB"},
      {40, " TiB"},
      {30, " GiB"},
      {20, " MiB"},
      {10, " KiB"},
  }};
  // Units are tried largest first, and the first that divides the limit evenly is used: 3145728
  // gives "3 MiB", 1572864 gives "1536 KiB", and 1000 gives "1000 bytes".
  for (const auto& [shift, name] : UNITS) {
    const std::uint64_t unit = std::uint64_t{1} << shift;
    if (max_bytes >= unit && max_bytes % unit == 0) {
      return "file is larger than " + std::to_string(max_bytes >> shift) + name;
    }
  }
  return "file is larger than " + std::to_string(max_bytes) + (max_bytes == 1 ? " byte" : " bytes");
}

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path,
                                                        std::uint64_t max_bytes) {
  // bad_alloc becomes ENOMEM's text and any other standard exception becomes its what() text;
  // building either text can still throw bad_alloc.
  try {
    return files_detail::read_regular_file(path, max_bytes);
  } catch (const std::bad_alloc&) {
    return std::unexpected(system_error_text(ENOMEM));
  } catch (const std::exception& error) {
    return std::unexpected(error.what());
  }
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() { release(); }

#ifdef _WIN32
FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}
bool FileLock::held() const { return handle_ != nullptr; }
#else
// The moved-from lock is left at -1, which held() reads as not held, so its destructor lets go of
// nothing.
FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}
bool FileLock::held() const { return fd_ >= 0; }
#endif

FileLock::~FileLock() { release(); }

bool make_private_folders(const std::filesystem::path& folder) {
  std::error_code error;
  if (folder.empty()) return false;
  if (std::filesystem::is_directory(folder, error)) return true;
  // Missing parents are made first; their result is ignored, because the final is_directory check
  // reports the outcome. The root has no relative path, which ends the recursion.
  if (folder.has_relative_path() && folder.parent_path() != folder)
    make_private_folders(folder.parent_path());
  // Only a folder this call created is made owner-only; one that another process made meanwhile
  // stays as it is and still counts.
  if (std::filesystem::create_directory(folder, error))
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
  return std::filesystem::is_directory(folder, error);
}

namespace {

// The finishing step of SplitMix64: every bit of the input moves about half of the output's.
std::uint64_t mix(std::uint64_t h) {
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9;
  h ^= h >> 27;
  h *= 0x94d049bb133111eb;
  return h ^ (h >> 31);
}

}  // namespace

std::uint64_t content_hash(std::string_view bytes) {
  // Eight bytes a step, in little-endian order whatever the machine's, so that a hash recorded on
  // one system is the one computed on another.
  std::uint64_t h = 0x9e3779b97f4a7c15 ^ bytes.size();
  const auto word_at = [&](std::size_t pos, std::size_t count) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < count; ++i)
      word |= std::uint64_t{static_cast<unsigned char>(bytes[pos + i])} << (8 * i);
    return word;
  };
  std::size_t pos = 0;
  for (; pos + 8 <= bytes.size(); pos += 8) {
    std::uint64_t word;
    if constexpr (std::endian::native == std::endian::little)
      std::memcpy(&word, bytes.data() + pos, 8);
    else
      word = word_at(pos, 8);
    // The multiply spreads low bits upward and the shift folds the high half back down, so each
    // word stirs the whole state before the next one.
    h = (h ^ word) * 0xff51afd7ed558ccd;
    h ^= h >> 32;
  }
  // The last 0 to 7 bytes make a zero-padded word, so "a" and "a\0" give the same word here; the
  // length in the seed tells them apart.
  h ^= word_at(pos, bytes.size() - pos);
  return mix(h);
}

std::optional<std::int64_t> modified_time(const std::filesystem::path& path) {
  std::error_code error;
  const auto modified = std::filesystem::last_write_time(path, error);
  if (error) return std::nullopt;
  // The time is converted to the system clock so that it counts from 1970 UTC, as FileIdentity
  // records it; file_clock's own epoch is left to each library.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::file_clock::to_sys(modified).time_since_epoch())
      .count();
}

std::optional<FileIdentity> identity_of(const std::filesystem::path& path, std::string_view bytes) {
  const auto modified = modified_time(path);
  if (!modified) return std::nullopt;
  return FileIdentity{bytes.size(), *modified, content_hash(bytes)};
}

bool still_holds(const std::filesystem::path& path, const FileIdentity& identity) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  // A file of a different size is not read. The mapping's limit is the recorded size, so a file
  // that grows between these two steps is refused rather than hashed.
  if (error || size != identity.size) return false;
  const auto mapped = map_whole_file(path, identity.size);
  return mapped && content_hash(mapped->bytes()) == identity.hash;
}

}  // namespace qm
