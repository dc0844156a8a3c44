#include "files/files.hpp"

#include <array>
#include <cerrno>
#include <exception>
#include <new>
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

}  // namespace qm
