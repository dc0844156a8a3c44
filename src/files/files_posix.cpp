// Every system call of the files module and the paths' encoding, for POSIX systems, where a path
// is its bytes.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include "base/utf8.hpp"
#include "files/files.hpp"
#include "files/read_to_limit.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;

// The kernel's own limit (MAXSYMLINKS), so that a chain opens here exactly when it opens there.
constexpr int MAX_LINKS = 40;

std::unexpected<std::string> failure(int error) {
  return std::unexpected(system_error_text(error));
}

// Owns a file descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Hands the descriptor over to the caller.
  int release() { return std::exchange(fd_, -1); }
  // Closes now and reports the result, which for a written file can be the first sign of failure.
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

// Folders get the system's own text, which users know; other kinds share one text.
std::expected<void, std::string> require_regular(const struct stat& info) {
  if (S_ISREG(info.st_mode)) return {};
  if (S_ISDIR(info.st_mode)) return failure(EISDIR);
  return std::unexpected(std::string(NOT_A_REGULAR_FILE));
}

// 0 once every byte is written, otherwise the error.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (count == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return 0;
}

// The file a path names once every symbolic link is followed, and what lstat says about it;
// no information when nothing by that name exists yet.
struct LinkTarget {
  fs::path path;
  std::optional<struct stat> info;
};

std::expected<LinkTarget, std::string> follow_links(const fs::path& path) {
  fs::path current = path;
  for (int followed = 0;; ++followed) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) {
      if (errno == ENOENT) return LinkTarget{current, std::nullopt};
      return failure(errno);
    }
    if (!S_ISLNK(info.st_mode)) return LinkTarget{current, info};
    if (followed == MAX_LINKS) return failure(ELOOP);
    std::error_code error;
    const fs::path next = fs::read_symlink(current, error);
    if (error) return failure(error.value());
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
}

// A name in the target's folder that no other process uses; creation with O_EXCL settles any
// clash with a leftover file by moving on to the next attempt.
fs::path temporary_path(const fs::path& target, unsigned attempt) {
  return replace_file_temporary(target, static_cast<std::uint32_t>(::getpid()), attempt);
}

// How replacing through a temporary file ended.
struct Outcome {
  int error = 0;  // 0 on success
  // The folder does not let this user create the temporary file or rename it over the target.
  bool folder_refused = false;
};

// Writes `bytes` to a new file beside `target` and renames it over the target, giving it the
// owner, group and mode of `existing` when that is set.
Outcome replace_through_temporary(const fs::path& target, const struct stat* existing,
                                  std::string_view bytes) {
  fs::path temp;
  int fd = -1;
  for (unsigned attempt = 0; fd < 0; ++attempt) {
    temp = temporary_path(target, attempt);
    // 0666 lets the umask (and a default ACL of the folder) decide the mode of a new document.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt == 100)) {
      const int error = errno;
      return {error, error == EACCES || error == EPERM || error == EROFS};
    }
  }
  Descriptor file(fd);
  const auto abandon = [&](int error, bool folder_refused = false) {
    if (file.get() >= 0) file.close();
    ::unlink(temp.c_str());
    return Outcome{error, folder_refused};
  };

  if (existing != nullptr) {
    // Root can hand the file to its owner, other users at most to one of their own groups. Not
    // keeping them is no reason to refuse the save; the permission bits still carry over.
    if (::fchown(file.get(), existing->st_uid, existing->st_gid) != 0) {
      (void)::fchown(file.get(), static_cast<uid_t>(-1), existing->st_gid);
    }
    // After the owner: changing the owner clears the set-user-ID and set-group-ID bits.
    if (::fchmod(file.get(), existing->st_mode & 07777) != 0) return abandon(errno);
  }
  if (const int error = write_all(file.get(), bytes); error != 0) return abandon(error);
  if (::fsync(file.get()) != 0) return abandon(errno);
  if (!file.close()) return abandon(errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    return abandon(error, error == EACCES || error == EPERM);
  }

  // Make the rename itself durable. The document is already in place, so a failure here is not
  // one of the save.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : ".";
  const Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() >= 0) ::fsync(directory.get());
  return {};
}

std::expected<void, std::string> write_in_place(const fs::path& target, std::string_view bytes) {
  // No O_TRUNC: when the file cannot be opened, its contents must stay. Should another kind of
  // file have taken the name since it was looked at, O_NOFOLLOW refuses a link and O_NONBLOCK
  // keeps a FIFO from waiting for a reader.
  Descriptor file(
      ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return failure(errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return failure(errno);
  if (auto regular = require_regular(info); !regular) return regular;
  if (::ftruncate(file.get(), 0) != 0) return failure(errno);
  if (const int error = write_all(file.get(), bytes); error != 0) return failure(error);
  if (::fsync(file.get()) != 0) return failure(errno);
  if (!file.close()) return failure(errno);
  return {};
}

struct OpenedFile {
  Descriptor file;
  std::uint64_t size = 0;
};

// Opens a regular file for reading. It looks before opening, as opening a FIFO waits for a writer
// and opening a device can act on it, and again after, in case something else took the name
// since (O_NONBLOCK for that case; it does nothing to a regular file).
std::expected<OpenedFile, std::string> open_regular_file(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return failure(errno);
  if (auto regular = require_regular(info); !regular) return std::unexpected(regular.error());
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return failure(errno);
  if (::fstat(file.get(), &info) != 0) return failure(errno);
  if (auto regular = require_regular(info); !regular) return std::unexpected(regular.error());
  return OpenedFile{std::move(file), static_cast<std::uint64_t>(info.st_size)};
}

}  // namespace

std::expected<std::string, std::string> files_detail::read_regular_file(const fs::path& path,
                                                                        std::uint64_t max_bytes) {
  auto opened = open_regular_file(path);
  if (!opened) return std::unexpected(opened.error());
  const int fd = opened->file.get();
  return files_detail::read_to_limit(
      opened->size, max_bytes,
      [fd](char* buffer, std::size_t size) -> std::expected<std::size_t, std::string> {
        for (;;) {
          const ssize_t count = ::read(fd, buffer, size);
          if (count >= 0) return static_cast<std::size_t>(count);
          if (errno != EINTR) return failure(errno);
        }
      });
}

std::expected<MappedFile, std::string> map_whole_file(const fs::path& path,
                                                      std::uint64_t max_bytes) {
  auto opened = open_regular_file(path);
  if (!opened) return std::unexpected(opened.error());
  const std::uint64_t limit =
      std::min<std::uint64_t>(max_bytes, std::numeric_limits<std::size_t>::max());
  const std::uint64_t size = opened->size;
  if (size > limit) return std::unexpected(file_too_large_text(limit));
  // mmap refuses a length of 0.
  if (size == 0) return MappedFile();
  // The mapping keeps the file's contents within reach once the descriptor is closed.
  void* data = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE,
                      opened->file.get(), 0);
  if (data == MAP_FAILED) return failure(errno);
  return MappedFile(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

void MappedFile::release() noexcept {
  if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

void FileLock::release() noexcept {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor of the opening lets go of the lock
  fd_ = -1;
}

std::optional<FileLock> try_lock_file(const fs::path& path, LockOpening opening) {
  const bool create = opening == LockOpening::CreateIfMissing;
  const int flags = (create ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  // Whoever held the lock may have deleted the file just before letting go of it: a lock on a
  // file that lost its name keeps nobody out, so the name must still lead to the locked file.
  for (int attempt = 0; attempt < 4; ++attempt) {
    Descriptor file(::open(path.c_str(), flags, 0600));
    if (file.get() < 0) return std::nullopt;
    struct stat info {};
    // A lock file is a plain file: a FIFO or a device named so is not opened for long.
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
    struct stat named {};
    if (::stat(path.c_str(), &named) == 0 && named.st_dev == info.st_dev &&
        named.st_ino == info.st_ino)
      return FileLock(file.release());
    if (!create) return std::nullopt;
  }
  return std::nullopt;
}

std::filesystem::path path_from_utf8(std::string_view text) { return fs::path(std::string(text)); }

std::string path_to_utf8(const std::filesystem::path& path) { return to_valid_utf8(path.native()); }

std::string system_error_text(int error) { return std::generic_category().message(error); }

fs::path replace_file_temporary(const fs::path& target, std::uint32_t process, unsigned attempt) {
  // Leave room for the suffix within the usual 255-byte limit of a file name.
  const std::string name = target.filename().native().substr(0, 200);
  fs::path temp = target;
  temp.replace_filename("." + name + "." + std::to_string(process) + "-" + std::to_string(attempt) +
                        ".tmp");
  return temp;
}

std::expected<void, std::string> replace_file(const fs::path& path, std::string_view bytes) {
  // An empty path would put the temporary file in the working folder before failing.
  if (path.empty()) return failure(ENOENT);
  const auto target = follow_links(path);
  if (!target) return std::unexpected(target.error());
  const std::optional<struct stat>& existing = target->info;
  if (existing) {
    if (auto regular = require_regular(*existing); !regular) return regular;
    // Renaming asks only the folder; a save must ask the file, as writing to it directly would.
    if (::faccessat(AT_FDCWD, target->path.c_str(), W_OK, AT_EACCESS) != 0) return failure(errno);
    // A new file renamed over one name would leave the other names with the old contents.
    if (existing->st_nlink > 1) return write_in_place(target->path, bytes);
  }
  const Outcome outcome =
      replace_through_temporary(target->path, existing ? &*existing : nullptr, bytes);
  if (outcome.error == 0) return {};
  if (existing && outcome.folder_refused) return write_in_place(target->path, bytes);
  return failure(outcome.error);
}

}  // namespace qm
