// Every system call of the files module and the paths' encoding, for Windows. Paths are UTF-16
// from end to end: only the wide functions are called, never the ANSI ones or the C runtime's
// narrow file functions, which would take names through the ANSI code page.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "base/utf8.hpp"
#include "files/files.hpp"
#include "files/read_to_limit.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;

// The most reparse points the system follows in one lookup, so that a chain opens here exactly
// when it opens there.
constexpr int MAX_LINKS = 63;

// Bytes handed to one ReadFile or WriteFile, whose counts are 32-bit.
constexpr DWORD CHUNK = DWORD{1} << 30;

constexpr bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

std::unexpected<std::string> failure(DWORD error) {
  return std::unexpected(windows_error_text(error));
}

std::unexpected<std::string> last_failure() { return failure(GetLastError()); }

// For the cases the interface names by their errno, whose texts read the same on every system.
std::unexpected<std::string> errno_failure(int error) {
  return std::unexpected(system_error_text(error));
}

// Owns a handle.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  // Hands the handle over to the caller.
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  // Closes now and reports the result, which for a written file can be the first sign of failure.
  bool close() { return CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != FALSE; }

 private:
  HANDLE handle_;
};

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Whether the system takes the path for a device ("NUL", "C:\folder\COM1", "\\.\pipe\name"), which
// it rewrites to \\.\ when it makes the path full. Opening one can act on it: CON waits for input.
bool names_a_device(const fs::path& path) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return false;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return false;
  full.resize(length);
  return full.starts_with(L"\\\\.\\");
}

// Folders get their usual text, other kinds (a console, a pipe, a device) share one.
std::expected<void, std::string> require_regular(HANDLE file) {
  if (GetFileType(file) != FILE_TYPE_DISK) return std::unexpected(std::string(NOT_A_REGULAR_FILE));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return last_failure();
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return errno_failure(EISDIR);
  return {};
}

// ERROR_SUCCESS once every byte is written, otherwise the error.
DWORD write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), CHUNK));
    if (!WriteFile(file, bytes.data(), count, &written, nullptr)) return GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    bytes.remove_prefix(written);
  }
  return ERROR_SUCCESS;
}

// The target of the symbolic link at `link` as the link states it, relative or absolute; nothing
// when the reparse point there is of another kind (a junction, a file of a cloud store), which
// the system resolves by itself.
std::expected<std::optional<fs::path>, std::string> symbolic_link_target(const fs::path& link) {
  const Handle file(CreateFileW(link.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                nullptr));
  if (!file.valid()) return last_failure();
  std::vector<unsigned char> data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD size = 0;
  if (!DeviceIoControl(file.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(),
                       static_cast<DWORD>(data.size()), &size, nullptr)) {
    const DWORD error = GetLastError();
    // A reparse point that is gone again, or that this file system does not show.
    if (error == ERROR_NOT_A_REPARSE_POINT) return std::nullopt;
    return failure(error);
  }
  // The layout of REPARSE_DATA_BUFFER for a symbolic link: the tag, two lengths, then the
  // substitute and print names' offsets and lengths in bytes, the flags, and the names.
  constexpr std::size_t NAMES_AT = 20;
  constexpr ULONG TARGET_IS_RELATIVE = 1;  // SYMLINK_FLAG_RELATIVE
  ULONG tag = 0;
  std::memcpy(&tag, data.data(), sizeof tag);
  if (tag != IO_REPARSE_TAG_SYMLINK || size < NAMES_AT) return std::nullopt;
  USHORT offset = 0;
  USHORT length = 0;
  ULONG flags = 0;
  std::memcpy(&offset, data.data() + 8, sizeof offset);
  std::memcpy(&length, data.data() + 10, sizeof length);
  std::memcpy(&flags, data.data() + 16, sizeof flags);
  if (NAMES_AT + offset + length > size) return failure(ERROR_INVALID_REPARSE_DATA);
  std::wstring target(length / sizeof(wchar_t), L'\0');
  std::memcpy(target.data(), data.data() + NAMES_AT + offset, target.size() * sizeof(wchar_t));
  if ((flags & TARGET_IS_RELATIVE) == 0) {
    // An absolute target is a name of the system's object space: \??\C:\... or \??\UNC\server\...
    if (target.starts_with(L"\\??\\UNC\\")) {
      target.replace(0, 8, L"\\\\");
    } else if (target.starts_with(L"\\??\\")) {
      target.erase(0, 4);
    }
  }
  return fs::path(std::move(target));
}

// The file a path names once every symbolic link is followed, and its attributes; none when
// nothing by that name exists yet.
struct LinkTarget {
  fs::path path;
  std::optional<DWORD> attributes;
};

std::expected<LinkTarget, std::string> follow_links(const fs::path& path) {
  fs::path current = path;
  for (int followed = 0;; ++followed) {
    const DWORD attributes = GetFileAttributesW(current.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      // A missing folder on the way is reported when the file is made, as on other systems.
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        return LinkTarget{current, std::nullopt};
      }
      return failure(error);
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return LinkTarget{current, attributes};
    const auto next = symbolic_link_target(current);
    if (!next) return std::unexpected(next.error());
    if (!*next) return LinkTarget{current, attributes};
    if (followed == MAX_LINKS) return failure(ERROR_CANT_RESOLVE_FILENAME);
    current = (*next)->is_absolute() ? **next : current.parent_path() / **next;
  }
}

// Where the last component of the full path the system makes of `path` begins, and how long the
// full path is, in UTF-16 units; nothing when the system cannot say.
struct FullPathLength {
  std::size_t folder = 0;  // up to the last separator, inclusive
  std::size_t whole = 0;
};

std::optional<FullPathLength> full_path_length(const fs::path& path) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return std::nullopt;
  std::wstring full(size, L'\0');
  wchar_t* name = nullptr;
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), &name);
  if (length == 0 || length >= size || name == nullptr) return std::nullopt;
  return FullPathLength{static_cast<std::size_t>(name - full.data()), length};
}

// A name in the target's folder that no other process uses; creation with CREATE_NEW settles any
// clash with a leftover file by moving on to the next attempt.
fs::path temporary_path(const fs::path& target, unsigned attempt) {
  return replace_file_temporary(target, GetCurrentProcessId(), attempt);
}

// How replacing through a temporary file ended.
struct Outcome {
  DWORD error = ERROR_SUCCESS;
  // The folder does not let this user create the temporary file (or the system not at that
  // path), or the target may not be replaced by it, while writing into the target may still work.
  bool refused = false;
};

// The temporary file holds all of `bytes`, durably: put it in the target's place.
Outcome move_into_place(const fs::path& temp, const fs::path& target, bool target_exists) {
  constexpr DWORD MOVE_FLAGS = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  if (!target_exists) {
    if (MoveFileExW(temp.c_str(), target.c_str(), MOVE_FLAGS)) return {};
    const DWORD error = GetLastError();
    DeleteFileW(temp.c_str());
    return {error, false};
  }
  // The replacement takes over the target's attributes, access list, creation time and other
  // streams. Not keeping the access list is no reason to refuse the save.
  constexpr DWORD REPLACE_FLAGS = REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS;
  if (ReplaceFileW(target.c_str(), temp.c_str(), nullptr, REPLACE_FLAGS, nullptr, nullptr)) {
    return {};
  }
  const DWORD error = GetLastError();
  if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
    // The old contents are gone from the target's name and the new ones wait under the temporary
    // one: finish the move, or keep the temporary file, now the only copy.
    if (MoveFileExW(temp.c_str(), target.c_str(), MOVE_FLAGS)) return {};
    return {error, false};
  }
  DeleteFileW(temp.c_str());
  return {error, error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
                     error == ERROR_UNABLE_TO_REMOVE_REPLACED};
}

Outcome replace_through_temporary(const fs::path& target, bool target_exists,
                                  std::string_view bytes) {
  fs::path temp;
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (unsigned attempt = 0; handle == INVALID_HANDLE_VALUE; ++attempt) {
    temp = temporary_path(target, attempt);
    // No sharing: nobody else has any business with it before it takes the target's place.
    handle = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 100) {
        // A path too long for the system shows as one of the last two, as a missing folder
        // would. Beside an existing target the folder is there: it is the temporary's path that
        // the system will not take, while the target's it did.
        return {error, error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT ||
                           error == ERROR_FILENAME_EXCED_RANGE || error == ERROR_PATH_NOT_FOUND};
      }
    }
  }
  Handle file(handle);
  const auto abandon = [&](DWORD error) {
    if (file.valid()) file.close();
    DeleteFileW(temp.c_str());
    return Outcome{error, false};
  };
  if (const DWORD error = write_all(file.get(), bytes); error != ERROR_SUCCESS) {
    return abandon(error);
  }
  if (!FlushFileBuffers(file.get())) return abandon(GetLastError());
  if (!file.close()) return abandon(GetLastError());
  return move_into_place(temp, target, target_exists);
}

std::expected<void, std::string> write_in_place(const fs::path& target, std::string_view bytes) {
  // OPEN_EXISTING rather than truncating at once: when the file cannot be opened, its contents
  // must stay.
  Handle file(CreateFileW(target.c_str(), GENERIC_WRITE, SHARE_ALL, nullptr, OPEN_EXISTING,
                          FILE_FLAG_WRITE_THROUGH, nullptr));
  if (!file.valid()) return last_failure();
  if (auto regular = require_regular(file.get()); !regular) return regular;
  if (!SetEndOfFile(file.get())) return last_failure();
  if (const DWORD error = write_all(file.get(), bytes); error != ERROR_SUCCESS) {
    return failure(error);
  }
  if (!FlushFileBuffers(file.get())) return last_failure();
  if (!file.close()) return last_failure();
  return {};
}

// Whether the existing `target` may be written, as a direct write would find it: the read-only
// attribute, the access list and another program's handle without write sharing all count.
// Opening for writing changes nothing in the file. Its number of names when it may.
std::expected<DWORD, std::string> writable_links(const fs::path& target, DWORD attributes) {
  // Opening refuses this by itself, except where the system keeps the attribute as permission
  // bits, which an administrator passes (Wine run as root).
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return failure(ERROR_ACCESS_DENIED);
  const Handle file(
      CreateFileW(target.c_str(), GENERIC_WRITE, SHARE_ALL, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file.valid()) return last_failure();
  if (auto regular = require_regular(file.get()); !regular) {
    return std::unexpected(regular.error());
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return last_failure();
  return info.nNumberOfLinks;
}

// Whether the target may be put out of its name, as a replacement does: not when the access list
// forbids deleting it, nor while another program holds it without sharing its deletion.
bool replaceable(const fs::path& target) {
  const Handle file(
      CreateFileW(target.c_str(), DELETE, SHARE_ALL, nullptr, OPEN_EXISTING, 0, nullptr));
  return file.valid();
}

struct OpenedFile {
  Handle file;
  std::uint64_t size = 0;
};

// Opens a regular file for reading, sharing it as `share` says. It looks before opening, as
// opening a device can act on it, and again after.
std::expected<OpenedFile, std::string> open_regular_file(const fs::path& path, DWORD share,
                                                         DWORD flags) {
  if (names_a_device(path)) return std::unexpected(std::string(NOT_A_REGULAR_FILE));
  WIN32_FILE_ATTRIBUTE_DATA attributes{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes)) {
    return last_failure();
  }
  if ((attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return errno_failure(EISDIR);
  Handle file(CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, flags,
                          nullptr));
  if (!file.valid()) return last_failure();
  if (auto regular = require_regular(file.get()); !regular) {
    return std::unexpected(regular.error());
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return last_failure();
  return OpenedFile{std::move(file), static_cast<std::uint64_t>(size.QuadPart)};
}

}  // namespace

std::expected<std::string, std::string> files_detail::read_regular_file(const fs::path& path,
                                                                        std::uint64_t max_bytes) {
  // Others may go on reading, writing, renaming or deleting it while it is read, as they could
  // before; the contents are whatever the reads return.
  auto opened = open_regular_file(path, SHARE_ALL, FILE_FLAG_SEQUENTIAL_SCAN);
  if (!opened) return std::unexpected(opened.error());
  const HANDLE file = opened->file.get();
  return files_detail::read_to_limit(
      opened->size, max_bytes,
      [file](char* buffer, std::size_t wanted) -> std::expected<std::size_t, std::string> {
        DWORD count = 0;
        if (!ReadFile(file, buffer, static_cast<DWORD>(std::min<std::size_t>(wanted, CHUNK)),
                      &count, nullptr)) {
          return last_failure();
        }
        return count;
      });
}

std::expected<MappedFile, std::string> map_whole_file(const fs::path& path,
                                                      std::uint64_t max_bytes) {
  // Others may go on reading it, not writing, while it is open here. Once it is mapped the system
  // refuses to cut the file short, so no part of the view can go missing.
  auto opened = open_regular_file(path, FILE_SHARE_READ, FILE_ATTRIBUTE_NORMAL);
  if (!opened) return std::unexpected(opened.error());
  const std::uint64_t limit =
      std::min<std::uint64_t>(max_bytes, std::numeric_limits<std::size_t>::max());
  if (opened->size > limit) return std::unexpected(file_too_large_text(limit));
  // The system refuses to map an empty file.
  if (opened->size == 0) return MappedFile();
  // The mapping object returns null on failure, not INVALID_HANDLE_VALUE. The view keeps the
  // mapping, and the file, for as long as it lasts; both handles are closed on return.
  const HANDLE mapping_handle =
      CreateFileMappingW(opened->file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping_handle == nullptr) return last_failure();
  const Handle mapping(mapping_handle);
  const void* view = MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
  if (view == nullptr) return last_failure();
  return MappedFile(static_cast<const char*>(view), opened->size);
}

void MappedFile::release() noexcept {
  if (data_ != nullptr) UnmapViewOfFile(data_);
  data_ = nullptr;
  size_ = 0;
}

void FileLock::release() noexcept {
  // Closing the handle lets go of its lock.
  if (handle_ != nullptr) CloseHandle(handle_);
  handle_ = nullptr;
}

std::optional<FileLock> try_lock_file(const fs::path& path, LockOpening opening) {
  const bool create = opening == LockOpening::CreateIfMissing;
  // Shared every way, so that the copy beside it can be replaced and the lock file deleted by
  // whoever holds the lock; the lock alone keeps others out. An existing file is opened for
  // reading only, which LockFileEx needs no more than, so a read-only one can be locked too.
  Handle file(CreateFileW(path.c_str(), create ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                          SHARE_ALL, nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid() || GetFileType(file.get()) != FILE_TYPE_DISK) return std::nullopt;
  OVERLAPPED whole{};
  if (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole))
    return std::nullopt;
  // Whoever held the lock may have deleted the file just before letting go of it: a lock on a
  // file on its way out keeps nobody out.
  FILE_STANDARD_INFO info{};
  if (!GetFileInformationByHandleEx(file.get(), FileStandardInfo, &info, sizeof info) ||
      info.DeletePending)
    return std::nullopt;
  return FileLock(file.release());
}

std::wstring utf16_from_utf8(std::string_view text) {
  const std::string valid = to_valid_utf8(text);
  std::wstring wide;
  wide.reserve(valid.size());
  for (std::size_t pos = 0; pos < valid.size();) {
    const auto [c, length] = decode_at(valid, pos);
    if (c < 0x10000) {
      wide += static_cast<wchar_t>(c);
    } else {
      wide += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      wide += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
    pos += length;
  }
  return wide;
}

std::string utf8_from_utf16(std::wstring_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = static_cast<char16_t>(text[i]);
    if (is_high_surrogate(c) && i + 1 < text.size() &&
        is_low_surrogate(static_cast<char16_t>(text[i + 1]))) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(text[++i]) - 0xDC00);
    } else if (is_high_surrogate(c) || is_low_surrogate(c)) {
      c = 0xFFFD;
    }
    append_utf8(utf8, c);
  }
  return utf8;
}

fs::path path_from_utf8(std::string_view text) { return fs::path(utf16_from_utf8(text)); }

std::string path_to_utf8(const fs::path& path) { return utf8_from_utf16(path.native()); }

std::string windows_error_text(unsigned long error) {
  struct LocalDeleter {
    void operator()(wchar_t* text) const { LocalFree(text); }
  };
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  const std::unique_ptr<wchar_t, LocalDeleter> owned(buffer);
  if (length == 0) return "Windows error " + std::to_string(error);
  std::wstring_view text(buffer, length);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
    text.remove_suffix(1);
  }
  return utf8_from_utf16(text);
}

std::string system_error_text(int error) { return std::generic_category().message(error); }

fs::path replace_file_temporary(const fs::path& target, std::uint32_t process, unsigned attempt) {
  const std::wstring suffix =
      L"." + std::to_wstring(process) + L"-" + std::to_wstring(attempt) + L".tmp";
  const std::wstring name = target.filename().native();
  // Room for the suffix within the usual limit of 255 UTF-16 units to a name.
  std::size_t kept = std::min<std::size_t>(name.size(), 200);
  // Without long paths enabled (the default, even for a program that declares itself aware of
  // them) the system refuses every full path of MAX_PATH units or more, null included: a target
  // that fits would open and then never save, so the temporary is made to fit beside it. A target
  // that does not fit opens only where long paths work, and then so does its temporary.
  constexpr std::size_t LONGEST_PATH = MAX_PATH - 1;
  if (const auto full = full_path_length(target); full && full->whole <= LONGEST_PATH) {
    const std::size_t fixed = full->folder + 1 + suffix.size();
    kept = std::min(kept, LONGEST_PATH - std::min(fixed, LONGEST_PATH));
  }
  if (kept > 0 && kept < name.size() && is_high_surrogate(name[kept - 1])) --kept;
  fs::path temp = target;
  temp.replace_filename(L"." + name.substr(0, kept) + suffix);
  return temp;
}

std::expected<void, std::string> replace_file(const fs::path& path, std::string_view bytes) {
  // An empty path would put the temporary file in the working folder before failing.
  if (path.empty()) return errno_failure(ENOENT);
  if (names_a_device(path)) return std::unexpected(std::string(NOT_A_REGULAR_FILE));
  const auto target = follow_links(path);
  if (!target) return std::unexpected(target.error());
  const bool exists = target->attributes.has_value();
  if (exists) {
    if ((*target->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return errno_failure(EISDIR);
    // Replacing asks only the folder; a save must ask the file, as writing to it directly would.
    const auto links = writable_links(target->path, *target->attributes);
    if (!links) return std::unexpected(links.error());
    // A new file put in place of one name would leave the other names with the old contents.
    if (*links > 1 || !replaceable(target->path)) return write_in_place(target->path, bytes);
  }
  const Outcome outcome = replace_through_temporary(target->path, exists, bytes);
  if (outcome.error == ERROR_SUCCESS) return {};
  if (exists && outcome.refused) return write_in_place(target->path, bytes);
  return failure(outcome.error);
}

}  // namespace qm
