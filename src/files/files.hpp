// Files: the one conversion between paths and UTF-8 text, the system's error texts, reading or
// mapping a whole file with a size limit, and replacing a file's contents without leaving a
// half-written file behind. files.cpp holds what every system shares; files_posix.cpp and
// files_windows.cpp hold every system call and the paths' encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

// The path that UTF-8 `text` names. On POSIX systems the bytes become the path unchanged, so any
// name the system allows can be reached, UTF-8 or not; on Windows the text is converted to UTF-16,
// each ill-formed sequence becoming one U+FFFD (one per maximal subpart), never through the ANSI
// code page. Throws only std::bad_alloc.
std::filesystem::path path_from_utf8(std::string_view text);

// The path as UTF-8 text for display and for path_from_utf8. Each ill-formed sequence of a name
// that is not UTF-8 becomes one U+FFFD (one per maximal subpart); on Windows each unpaired
// surrogate of a UTF-16 name becomes one. Throws only std::bad_alloc.
std::string path_to_utf8(const std::filesystem::path& path);

#ifdef _WIN32
// UTF-16 text of the system's wide functions from UTF-8 and back, with the repairs of
// path_from_utf8 and path_to_utf8. Throw only std::bad_alloc.
std::wstring utf16_from_utf8(std::string_view text);
std::string utf8_from_utf16(std::wstring_view text);

// The system's description of a Windows error code (GetLastError), in the user's language,
// without the line break the system ends it with.
std::string windows_error_text(unsigned long error);
#endif

// The system's description of an error number (errno), e.g. "Permission denied" for EACCES.
std::string system_error_text(int error);

// The error texts of read_whole_file, map_whole_file and replace_file for what is not a regular
// file, and of the first two for a file longer than `max_bytes` ("file is larger than 1 GiB").
inline constexpr std::string_view NOT_A_REGULAR_FILE = "not a regular file";
std::string file_too_large_text(std::uint64_t max_bytes);

// The whole contents of the regular file at `path`, at most `max_bytes` of them.
// - A folder gives the system's text for EISDIR; a FIFO, a device, a socket or anything else that
//   is not a regular file gives NOT_A_REGULAR_FILE, at once: such a file is never read and, unless
//   it takes the name between the check and the opening, never opened (opening some devices acts
//   on them).
// - A file whose size is over `max_bytes` gives file_too_large_text(max_bytes) before any memory is
//   set aside for it; so does a file that grows past the limit while it is read, once max_bytes + 1
//   bytes are read. Where a string cannot hold `max_bytes`, its largest size is the limit.
// - Failing to open or read gives the system's text (ENOENT, EACCES, ELOOP, ...); running out of
//   memory for the contents gives the text for ENOMEM. Throws only std::bad_alloc, when not even
//   an error text fits in memory.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path,
                                                        std::uint64_t max_bytes);

// The whole contents of a file mapped read-only into memory, for large files that are read in
// part or kept for long: the system reads in what is touched, and can drop it again, instead of
// the program holding a copy. Unmapped when destroyed; move-only. An empty file, and a moved-from
// mapping, have no bytes and a null data().
//
// The contents are the file's as long as the file stays as it was. Replacing the file by
// renaming another over it, as package managers and replace_file do, or deleting it, leaves the
// mapping as it was. On POSIX systems, a file cut short in place while mapped makes a read of its
// lost part end the program (SIGBUS); Windows refuses to cut short a mapped file.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::string_view bytes() const { return {data_, size_}; }

 private:
  friend std::expected<MappedFile, std::string> map_whole_file(const std::filesystem::path&,
                                                               std::uint64_t);
  MappedFile(const char* data, std::size_t size) : data_(data), size_(size) {}
  void release() noexcept;

  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

// The regular file at `path` mapped whole, with the checks, limit and errors of read_whole_file:
// a folder, a missing file, one that is not a regular file or one whose size is over `max_bytes`
// is refused before anything is mapped (on a system whose addresses cannot span `max_bytes`, the
// largest size they can span is the limit). Failing to map gives the system's text. The file is
// opened only while it is mapped. Throws only std::bad_alloc.
std::expected<MappedFile, std::string> map_whole_file(const std::filesystem::path& path,
                                                      std::uint64_t max_bytes);

// An exclusive lock on a file, held until it is destroyed (or the process ends, however it ends):
// another process, or another opening of the file in this one, cannot take it meanwhile. The
// lock is the system's advisory one (flock; LockFileEx on Windows): it keeps out only those who
// ask for it, and the file can still be read, written, renamed or deleted. Move-only.
enum class LockOpening;

class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  bool held() const;

 private:
  friend std::optional<FileLock> try_lock_file(const std::filesystem::path&, LockOpening);
#ifdef _WIN32
  explicit FileLock(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;
#else
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
#endif
  void release() noexcept;
};

// How try_lock_file opens the file: an existing one only, for reading, which is all a lock needs
// (so a lock file that this user may not write, or one on a read-only disk, can be locked); or
// made when missing (empty, readable by this user only) and opened for writing.
enum class LockOpening { Existing, CreateIfMissing };

// Takes the lock of the file at `path` without waiting. Nothing when another holds the lock or the
// file cannot be opened. Throws only std::bad_alloc.
std::optional<FileLock> try_lock_file(const std::filesystem::path& path, LockOpening opening);

// Makes `bytes` the contents of the file at `path`. Errors are the system's texts unless said.
// - An empty path gives the text for ENOENT.
// - Symbolic links are followed one by one, a relative target against the folder of its link, up
//   to 40 of them (as the kernel does); the file at the end of the chain is the target and every
//   link stays as it is. A dangling link creates the file it names. One link more, as in a loop,
//   gives the text for ELOOP ("Too many levels of symbolic links") and changes nothing.
// - A target that is a folder gives the text for EISDIR; one that exists but is not a regular file
//   gives NOT_A_REGULAR_FILE. A target that this user may not write gives the system's text
//   ("Permission denied", "Read-only file system", ...), as a direct write would, and changes
//   nothing, even where the folder would allow replacing it.
// - A new file, or an existing target with a single name, is replaced through a temporary file in
//   the same folder: created exclusively, given the target's owner and group as far as the process
//   may change them (root may, others at most to a group of their own; the rest stays as for a new
//   file) and the target's permission bits, written, flushed to disk and renamed over the target;
//   then the folder is flushed. A new file's mode is 0666 less the umask. On failure the target is
//   as it was.
// - The target is written in place (opened without truncating, then truncated, written and
//   flushed to disk), which keeps its identity, owner, group, mode and every other name of it,
//   when: it has more than one hard link; or the folder does not let this user create the
//   temporary file (EACCES, EPERM, EROFS) or rename it over the target (EACCES, EPERM, as in a
//   sticky folder such as /tmp), while the target itself is writable. Other failures to create the
//   temporary file, such as a full disk, are errors: writing in place would put the contents at
//   risk. Failing to open the target in place changes nothing; a failure after the truncation
//   (a full disk, a size limit) leaves the target with part of `bytes` or empty.
// - No temporary file remains after any failure. Throws only std::bad_alloc.
//
// On Windows both functions keep these rules with the system's own means, and differ thus:
// - Errors are the texts of the system's error codes (windows_error_text); an empty path, a
//   folder and a lack of memory give the texts for ENOENT, EISDIR and ENOMEM as above.
// - A device name ("NUL", "CON", "COM1", "\\.\pipe\...") is not a regular file and is refused
//   before it is opened.
// - Symbolic links are followed up to 63 of them, the system's own limit; one more gives the text
//   for ERROR_CANT_RESOLVE_FILENAME. Junctions and other reparse points are the system's matter.
// - A target this user may not write includes one with the read-only attribute and one another
//   program holds open without sharing it for writing.
// - The temporary file is written through to the disk and flushed. It replaces an existing target
//   through ReplaceFileW, taking over the target's attributes, access list and other streams, and
//   a new file by a move with write-through. The target is written in place when it has more than
//   one hard link, or when the folder refuses the temporary file (access denied, write-protected,
//   or its path too long for the system) or the replacement (access denied, or the file is open
//   elsewhere without sharing its deletion) while the target itself is writable.
// - Should the system lose the target's name while putting the temporary file in its place, the
//   temporary file is moved there once more; when that fails too, it stays, as the only copy of
//   `bytes`, and the error is returned.
std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                              std::string_view bytes);

// The temporary file that replace_file writes beside `target` when it runs in process `process`
// and tries for the `attempt`th time (from 0; a name already taken moves it to the next):
// ".<name>.<process>-<attempt>.tmp" in the target's folder, <name> being the target's name and
// the numbers decimal, so that whoever cleans up after a process that ended mid-save can tell
// whose leftover a file is. Where <name> must be cut short, its beginning is kept:
// - to its first 200 bytes (POSIX) or UTF-16 units (Windows), so that the temporary's name stays
//   within the 255 that file systems allow;
// - on Windows, further, down to nothing at worst, so that the temporary's full path is shorter
//   than MAX_PATH (260 UTF-16 units, with the final null) wherever the target's full path is:
//   without long paths enabled the system refuses longer paths. A surrogate pair is never split.
// Only when even an empty <name> leaves the temporary's path too long (a short name in a folder
// of some 250 units) is it longer than the target's; replace_file then writes an existing target
// in place, as where the folder refuses the temporary file.
std::filesystem::path replace_file_temporary(const std::filesystem::path& target,
                                             std::uint32_t process, unsigned attempt);

// Makes `folder` and every missing folder above it, each readable by its owner only, as the XDG
// base directory rules ask of new folders (and as a folder holding the user's work should be);
// folders that exist stay as they are. Whether `folder` is a folder now.
bool make_private_folders(const std::filesystem::path& folder);

// What the program knew of a file when it last read or wrote it: its size, when it was last
// modified, and a hash of its bytes, to tell later whether it still holds those bytes.
struct FileIdentity {
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds since 1970-01-01 UTC
  std::uint64_t hash = 0;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// When the file at `path` was last modified, in nanoseconds since 1970-01-01 UTC; nothing when it
// cannot be looked at.
std::optional<std::int64_t> modified_time(const std::filesystem::path& path);

// A 64-bit hash of `bytes`, the same on every system and in every version of the program.
std::uint64_t content_hash(std::string_view bytes);

// The identity of the file at `path`, which holds `bytes` (just read or written); nothing when the
// file cannot be looked at.
std::optional<FileIdentity> identity_of(const std::filesystem::path& path, std::string_view bytes);

// Whether the file at `path` still holds the bytes `identity` recorded: a file of another size is
// not read; one of the same size is read and hashed. A missing or unreadable file holds nothing.
bool still_holds(const std::filesystem::path& path, const FileIdentity& identity);

}  // namespace qm
