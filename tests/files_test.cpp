#include "files/files.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
// The test suite's name, not the ANSI function.
#undef ReplaceFile
#else
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "support/mapped_ranges.hpp"
#ifdef _WIN32
#include "support/temp_dir.hpp"
#endif

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr std::uint64_t GIB = std::uint64_t{1} << 30;
constexpr std::uint64_t NO_LIMIT = std::numeric_limits<std::uint64_t>::max();
const std::string NEW_CONTENTS = "the new contents";

// Fixture set-up that fails throws, which fails the test with the system's reason.
void check(bool done, const std::string& what) {
  if (!done) throw std::system_error(errno, std::generic_category(), what);
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  check(out.flush().good(), "writing " + path_to_utf8(path));
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

#ifndef _WIN32

struct stat status_of(const fs::path& path) {
  struct stat info {};
  check(::lstat(path.c_str(), &info) == 0, "lstat " + path.string());
  return info;
}

// A fresh folder directly below `base`, removed with everything in it. It is open to everyone
// (0777) so that a child process under another account can reach and change what is inside.
class Scratch {
 public:
  explicit Scratch(const fs::path& base = fs::temp_directory_path()) {
    std::string name = (base / "qm-files-test-XXXXXX").string();
    check(::mkdtemp(name.data()) != nullptr, "mkdtemp");
    path_ = name;
    check(::chmod(path_.c_str(), 0777) == 0, "chmod");
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    // Folders a test made read-only would keep an ordinary user from removing their contents.
    std::error_code ignored;
    ::chmod(path_.c_str(), 0700);
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
        ::chmod(it->path().c_str(), 0700);
      }
    }
    fs::remove_all(path_, ignored);
  }
  fs::path operator/(const fs::path& name) const { return path_ / name; }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Every entry below `folder`: a link as its target, a file as its owner, mode and contents. Equal
// listings before and after an operation mean it changed nothing.
std::map<std::string, std::string> listing(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const struct stat info = status_of(entry.path());
    std::ostringstream description;
    description << info.st_uid << ":" << info.st_gid << " " << std::oct << (info.st_mode & 07777)
                << " ";
    if (S_ISLNK(info.st_mode)) {
      description << "link to " << fs::read_symlink(entry.path()).string();
    } else if (S_ISREG(info.st_mode)) {
      description << "file " << read_bytes(entry.path());
    } else {
      description << "type " << (info.st_mode & S_IFMT);
    }
    entries[entry.path().lexically_relative(folder).string()] = description.str();
  }
  return entries;
}

// ---------------------------------------------------------------------------------------------
// Child processes: a step that may hang, or one that must run without root's privileges.

struct Account {
  uid_t uid;
  gid_t gid;
};

// Root passes every permission check, so those are tested as nobody:nogroup; anyone else is
// unprivileged already.
Account unprivileged_account() {
  if (::geteuid() != 0) return {::geteuid(), ::getegid()};
  return {65534, 65534};
}

constexpr int CANNOT_SWITCH = 77;
constexpr unsigned CHILD_SECONDS = 10;

// Runs `step` in a child process under `account` (this process's own when unset) and returns
// what the step returned, or how the child ended: a step still running after CHILD_SECONDS ends
// with SIGALRM. Nothing when the child could not take on the account.
std::optional<std::string> run_in_child(const std::function<std::string()>& step,
                                        std::optional<Account> account = std::nullopt) {
  int pipe_ends[2];
  check(::pipe(pipe_ends) == 0, "pipe");
  const pid_t child = ::fork();
  check(child >= 0, "fork");
  if (child == 0) {
    ::close(pipe_ends[0]);
    if (account && account->uid != ::geteuid() &&
        (::setgroups(0, nullptr) != 0 || ::setgid(account->gid) != 0 ||
         ::setuid(account->uid) != 0)) {
      ::_exit(CANNOT_SWITCH);
    }
    ::alarm(CHILD_SECONDS);
    const std::string result = step();
    std::string_view rest = result;
    while (!rest.empty()) {
      const ssize_t count = ::write(pipe_ends[1], rest.data(), rest.size());
      if (count <= 0) ::_exit(1);
      rest.remove_prefix(static_cast<std::size_t>(count));
    }
    // _exit: the child must not run the test framework's or the sanitizers' exit handlers.
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  std::string output;
  char buffer[4096];
  for (;;) {
    const ssize_t count = ::read(pipe_ends[0], buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    output.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == CANNOT_SWITCH) return std::nullopt;
  if (WIFSIGNALED(status)) {
    return WTERMSIG(status) == SIGALRM
               ? "<no answer after " + std::to_string(CHILD_SECONDS) + " s>"
               : "<ended by signal " + std::to_string(WTERMSIG(status)) + ">";
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "<child failed>";
  return output;
}

#else

// A fresh folder under the system's temporary folder, removed with everything in it.
using Scratch = testing::TempDir;

#endif

std::string outcome(const std::expected<void, std::string>& result) {
  return result ? "saved" : result.error();
}

std::string outcome(const std::expected<std::string, std::string>& result) {
  return result ? "read: " + *result : result.error();
}

// As a read, so that the two compare.
std::string outcome(const std::expected<MappedFile, std::string>& result) {
  return result ? "read: " + std::string(result->bytes()) : result.error();
}

// A save through symbolic links: the links made first, the path saved to, and what happens.
struct LinkCase {
  std::string name;
  std::vector<std::pair<std::string, std::string>> links;  // name, target ("@" = the folder)
  std::string save;
  std::string written;  // the file that gets the contents; empty when the save must fail
  std::string error = "";
};

// n symbolic links in a row, each a name and its target, from "link0" to "real.qmdf".
std::vector<std::pair<std::string, std::string>> chain(int n) {
  std::vector<std::pair<std::string, std::string>> links;
  for (int i = 0; i < n; ++i) {
    const std::string next = i + 1 == n ? "real.qmdf" : "link" + std::to_string(i + 1);
    links.emplace_back("link" + std::to_string(i), next);
  }
  return links;
}

// ---------------------------------------------------------------------------------------------
// Paths as text

#ifndef _WIN32
TEST(PathText, ConvertsUtf8BothWaysAndRepairsNamesThatAreNotUtf8) {
  const struct {
    std::string native;
    std::string text;
  } cases[] = {
      {"", ""},
      {"/home/み/物語 1.qmdf", "/home/み/物語 1.qmdf"},
      {"emoji \xF0\x9F\x93\x9D", "emoji \xF0\x9F\x93\x9D"},
      // One U+FFFD per maximal ill-formed part, as the core's repair of text does.
      {"/tmp/\xff\xfe.qmdf", "/tmp/\uFFFD\uFFFD.qmdf"},
      {"cut \xe3\x81", "cut \uFFFD"},
      {"cut \xe3\x81 short", "cut \uFFFD short"},
      {"overlong \xc0\xaf", "overlong \uFFFD\uFFFD"},
      {"surrogate \xed\xa0\x80", "surrogate \uFFFD\uFFFD\uFFFD"},
      {"beyond \xf4\x90\x80\x80", "beyond \uFFFD\uFFFD\uFFFD\uFFFD"},
      {"lone \x80 continuation", "lone \uFFFD continuation"},
      {"largest \xf4\x8f\xbf\xbf", "largest \xf4\x8f\xbf\xbf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.native);
    const fs::path path = c.native;
    EXPECT_EQ(path_to_utf8(path), c.text);
    if (c.native == c.text) {
      EXPECT_EQ(path_from_utf8(c.text), path);
    }
  }
  // On this system any bytes make a name, so text from anywhere reaches the file it names.
  EXPECT_EQ(path_from_utf8("/tmp/\xff.qmdf").native(), "/tmp/\xff.qmdf");
}
#endif

// ---------------------------------------------------------------------------------------------
// Reading

TEST(ReadWholeFile, ReadsUpToTheLimitAndRefusesMore) {
  const Scratch dir;
  std::string binary = "a\0b\r\n\xff"s;
  const struct {
    std::string contents;
    std::uint64_t limit;
    std::string outcome;
  } cases[] = {
      {"", 0, "read: "},
      {"", 16, "read: "},
      {"x", 0, "file is larger than 0 bytes"},
      {"x", 1, "read: x"},
      {"xy", 1, "file is larger than 1 byte"},
      {std::string(16, 'x'), 16, "read: " + std::string(16, 'x')},
      {std::string(17, 'x'), 16, "file is larger than 16 bytes"},
      {std::string(2049, 'x'), 2048, "file is larger than 2 KiB"},
      {std::string(3000, 'x'), 2500, "file is larger than 2500 bytes"},
      {binary, NO_LIMIT, "read: " + binary},
      {std::string(100000, 'z'), NO_LIMIT, "read: " + std::string(100000, 'z')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.contents.size()) + " bytes, limit " + std::to_string(c.limit));
    write_bytes(dir / "file", c.contents);
    EXPECT_EQ(outcome(read_whole_file(dir / "file", c.limit)), c.outcome);
  }
}

TEST(ReadWholeFile, StatesTheLimitInTheLargestExactUnit) {
  const std::pair<std::uint64_t, std::string> cases[] = {
      {1023, "file is larger than 1023 bytes"},
      {1024, "file is larger than 1 KiB"},
      {1536, "file is larger than 1536 bytes"},
      {3 << 20, "file is larger than 3 MiB"},
      {GIB, "file is larger than 1 GiB"},
      {GIB + 1024, "file is larger than 1048577 KiB"},
      {std::uint64_t{1} << 63, "file is larger than 8 EiB"},
      {NO_LIMIT, "file is larger than 18446744073709551615 bytes"},
  };
  for (const auto& [limit, text] : cases) EXPECT_EQ(file_too_large_text(limit), text);
}

TEST(MapWholeFile, MapsTheFilesContentsUpToTheLimitAndRefusesWhatReadingRefuses) {
  const Scratch dir;
  fs::create_directory(dir / "folder");
  const std::string binary = "a\0b\r\n\xff"s;
  // Over several pages, and no two of them alike.
  std::string pages(100000, '\0');
  for (std::size_t i = 0; i < pages.size(); ++i) pages[i] = static_cast<char>(i % 251);
#ifdef _WIN32
  const std::string missing = windows_error_text(ERROR_FILE_NOT_FOUND);
#else
  const std::string missing = system_error_text(ENOENT);
#endif
  const struct {
    std::string name;
    std::optional<std::string> contents;  // written before the mapping; nothing: left as it is
    std::uint64_t limit;
    std::string outcome;
  } cases[] = {
      {"missing", std::nullopt, NO_LIMIT, missing},
      {"folder", std::nullopt, NO_LIMIT, system_error_text(EISDIR)},
      {"empty", "", 0, "read: "},
      {"empty", "", NO_LIMIT, "read: "},
      {"one byte", "x", 0, "file is larger than 0 bytes"},
      {"one byte", "x", 1, "read: x"},
      {"at the limit", std::string(16, 'x'), 16, "read: " + std::string(16, 'x')},
      {"over the limit", std::string(17, 'x'), 16, "file is larger than 16 bytes"},
      {"binary", binary, NO_LIMIT, "read: " + binary},
      {"pages", pages, NO_LIMIT, "read: " + pages},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + ", limit " + std::to_string(c.limit));
    if (c.contents) write_bytes(dir / c.name, *c.contents);
    EXPECT_EQ(outcome(map_whole_file(dir / c.name, c.limit)), c.outcome);
    EXPECT_EQ(outcome(map_whole_file(dir / c.name, c.limit)),
              outcome(read_whole_file(dir / c.name, c.limit)));
  }
}

// ---------------------------------------------------------------------------------------------
// Locks

// Two openings in one process exclude each other as two processes do: the lock is the opening's.
TEST(FileLock, IsExclusiveUntilItsLastHolderGoes) {
  const Scratch dir;
  const fs::path path = dir / "doc.lock";
  EXPECT_FALSE(try_lock_file(path, LockOpening::Existing));
  EXPECT_FALSE(fs::exists(path)) << "a lock without `create` makes no file";

  auto first = try_lock_file(path, LockOpening::CreateIfMissing);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->held());
  EXPECT_EQ(fs::file_size(path), 0u);
#ifndef _WIN32
  EXPECT_EQ(status_of(path).st_mode & 077, 0u) << "readable by this user only";
#endif
  EXPECT_FALSE(try_lock_file(path, LockOpening::CreateIfMissing));
  EXPECT_FALSE(try_lock_file(path, LockOpening::Existing));

  FileLock moved(std::move(*first));
  EXPECT_FALSE(first->held());
  EXPECT_TRUE(moved.held());
  first.reset();  // the moved-from lock holds nothing to let go of
  EXPECT_FALSE(try_lock_file(path, LockOpening::Existing));

  // Assigning over a lock lets go of the one it held.
  write_bytes(dir / "other.lock", "");
  auto other = try_lock_file(dir / "other.lock", LockOpening::Existing);
  ASSERT_TRUE(other);
  moved = std::move(*other);
  auto again = try_lock_file(path, LockOpening::Existing);
  ASSERT_TRUE(again);
  EXPECT_FALSE(try_lock_file(dir / "other.lock", LockOpening::Existing));

  moved = FileLock();
  again.reset();
  EXPECT_TRUE(try_lock_file(path, LockOpening::Existing));
  EXPECT_TRUE(try_lock_file(dir / "other.lock", LockOpening::Existing));
}

// ---------------------------------------------------------------------------------------------
// Saving, on every system

// Whoever cleans up after a process that ended mid-save recognises its temporary files by name.
// In a folder of ordinary length nothing but the length limit of a name cuts the target's name.
TEST(ReplaceFile, NamesTheTemporaryFileAfterTheTargetTheProcessAndTheAttempt) {
  const Scratch dir;
  const std::string longest(255, 'n');
  const struct {
    std::string target;
    std::uint32_t process;
    unsigned attempt;
    std::string temporary;
  } cases[] = {
      {"doc.qmdf", 1234, 0, ".doc.qmdf.1234-0.tmp"},
      {"doc.qmdf", 1234, 1, ".doc.qmdf.1234-1.tmp"},
      {"doc.qmdf", 1235, 0, ".doc.qmdf.1235-0.tmp"},
      {"物語 草稿.qmdf", 4294967295, 100, ".物語 草稿.qmdf.4294967295-100.tmp"},
      // The first 200 units of the name, so that the longest suffix stays within 255.
      {longest, 4294967295, 100, "." + longest.substr(0, 200) + ".4294967295-100.tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.temporary.substr(0, 40));
    const fs::path temporary =
        replace_file_temporary(dir / path_from_utf8(c.target), c.process, c.attempt);
    EXPECT_EQ(temporary.parent_path(), dir.path());
    EXPECT_EQ(path_to_utf8(temporary.filename()), c.temporary);
    EXPECT_LE(temporary.filename().native().size(), 255u);
  }
}

#ifndef _WIN32

// The size alone must settle it: a file of 2^63 - 1 bytes cannot even be held in a string.
TEST(ReadWholeFile, RefusesAHugeSparseFileWithoutReadingIt) {
  // tmpfs takes the largest size there is; most disk file systems stop at some TiB.
  for (const fs::path& base : {fs::path("/dev/shm"), fs::temp_directory_path()}) {
    if (!fs::is_directory(base)) continue;
    const Scratch dir(base);
    const int fd = ::open((dir / "huge").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    check(fd >= 0, "open");
    off_t size = std::numeric_limits<off_t>::max();
    while (size > static_cast<off_t>(GIB) && ::ftruncate(fd, size) != 0) size /= 2;
    ::close(fd);
    SCOPED_TRACE(base.string() + ": " + std::to_string(size) + " bytes");
    EXPECT_EQ(read_whole_file(dir / "huge", GIB), std::unexpected("file is larger than 1 GiB"s));
    // Without a limit of its own the caller still gets an error, not an exception.
    if (static_cast<std::uint64_t>(size) > std::string().max_size()) {
      const auto unlimited = read_whole_file(dir / "huge", NO_LIMIT);
      ASSERT_FALSE(unlimited.has_value());
      EXPECT_EQ(unlimited.error().rfind("file is larger than ", 0), 0u) << unlimited.error();
    }
  }
}

// Files of /proc give their size as 0 and then have contents, as a file that grows would.
TEST(ReadWholeFile, StopsAtTheLimitWhenAFileIsLongerThanItsSize) {
  const fs::path status = "/proc/self/status";
  if (!fs::exists(status)) GTEST_SKIP() << "no " << status;
  ASSERT_EQ(status_of(status).st_size, 0);
  EXPECT_EQ(read_whole_file(status, 16), std::unexpected("file is larger than 16 bytes"s));
  const auto whole = read_whole_file(status, 1 << 20);
  ASSERT_TRUE(whole.has_value()) << whole.error();
  EXPECT_EQ(whole->rfind("Name:", 0), 0u) << *whole;
}

// Each in a child process of an unprivileged account, so that a FIFO that blocks shows as a
// timeout and permission bits count. Mapping refuses the same files with the same texts;
// /dev/zero would map, with no bytes, were it not refused as no regular file.
TEST(ReadWholeFile, RefusesWhatCannotBeReadAtOnceWithAClearText) {
  const Scratch dir;
  write_bytes(dir / "unreadable", "secret");
  check(::chmod((dir / "unreadable").c_str(), 0) == 0, "chmod");
  check(::mkfifo((dir / "fifo.qmdf").c_str(), 0666) == 0, "mkfifo");
  fs::create_symlink("fifo.qmdf", dir / "link to fifo.qmdf");
  fs::create_symlink("loop.qmdf", dir / "loop.qmdf");
  write_bytes(dir / "plain", "contents");
  fs::create_directory(dir / "folder.qmdf");

  const std::pair<fs::path, std::string> cases[] = {
      {dir / "fifo.qmdf", "not a regular file"},
      {dir / "link to fifo.qmdf", "not a regular file"},
      {"/dev/null", "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {dir / "folder.qmdf", "Is a directory"},
      {dir / "missing.qmdf", "No such file or directory"},
      {dir / "unreadable", "Permission denied"},
      {dir / "loop.qmdf", "Too many levels of symbolic links"},
      {dir / "plain" / "below a file", "Not a directory"},
  };
  for (const auto& [path, text] : cases) {
    SCOPED_TRACE(path.string());
    const auto read = run_in_child([&] { return outcome(read_whole_file(path, NO_LIMIT)); },
                                   unprivileged_account());
    if (!read) GTEST_SKIP() << "cannot run as an unprivileged user";
    EXPECT_EQ(*read, text);
    const auto mapped = run_in_child([&] { return outcome(map_whole_file(path, NO_LIMIT)); },
                                     unprivileged_account());
    ASSERT_TRUE(mapped);
    EXPECT_EQ(*mapped, text) << "mapped";
  }
}

// Each mapping is unmapped once, by whichever MappedFile holds it last.
TEST(MapWholeFile, UnmapsWhenItsLastHolderGoes) {
  const Scratch dir;
  write_bytes(dir / "a", "contents of a");
  write_bytes(dir / "b", "contents of b");
  const auto mappings = [&](const char* name) {
    const auto ranges = testing::mappings_of(dir / name);
    return ranges ? static_cast<int>(ranges->size()) : -1;
  };
  ASSERT_EQ(mappings("a"), 0);

  std::optional<MappedFile> holder;
  {
    auto mapped = map_whole_file(dir / "a", NO_LIMIT);
    ASSERT_TRUE(mapped) << mapped.error();
    EXPECT_EQ(mappings("a"), 1);
    MappedFile moved(std::move(*mapped));
    EXPECT_EQ(mapped->data(), nullptr);
    EXPECT_EQ(mapped->size(), 0u);
    holder.emplace(std::move(moved));
  }  // the two holders it was moved out of end here
  EXPECT_EQ(mappings("a"), 1);
  EXPECT_EQ(holder->bytes(), "contents of a");

  auto b = map_whole_file(dir / "b", NO_LIMIT);
  ASSERT_TRUE(b) << b.error();
  *holder = std::move(*b);
  EXPECT_EQ(mappings("a"), 0);
  EXPECT_EQ(mappings("b"), 1);
  EXPECT_EQ(holder->bytes(), "contents of b");
  holder.reset();
  EXPECT_EQ(mappings("b"), 0);
}

// ---------------------------------------------------------------------------------------------
// Locks: other processes, and what is no plain file

// A process that takes the lock of `path` and holds it until told to let go, until it ends or
// until it is killed. Its status byte says whether it got the lock.
class LockHolder {
 public:
  explicit LockHolder(const fs::path& path) {
    int to_child[2];
    int from_child[2];
    check(::pipe(to_child) == 0 && ::pipe(from_child) == 0, "pipe");
    pid_ = ::fork();
    check(pid_ >= 0, "fork");
    if (pid_ == 0) {
      ::close(to_child[1]);
      ::close(from_child[0]);
      ::alarm(CHILD_SECONDS);
      std::optional<FileLock> lock = try_lock_file(path, LockOpening::CreateIfMissing);
      char answer = lock ? 'y' : 'n';
      if (::write(from_child[1], &answer, 1) != 1) ::_exit(1);
      // 'r' lets go of the lock; the pipe's end ends the process.
      char order = 0;
      while (::read(to_child[0], &order, 1) == 1) {
        lock.reset();
        answer = 'r';
        if (::write(from_child[1], &answer, 1) != 1) ::_exit(1);
      }
      ::_exit(0);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    orders_ = to_child[1];
    answers_ = from_child[0];
    got_lock_ = answer() == 'y';
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  ~LockHolder() {
    if (orders_ >= 0) ::close(orders_);
    ::close(answers_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      reap();
    }
  }

  bool got_lock() const { return got_lock_; }

  // The holder destroys its lock and lives on.
  void let_go() {
    const char order = 'r';
    check(::write(orders_, &order, 1) == 1, "write");
    check(answer() == 'r', "the holder's answer");
  }
  // The holder's process ends on its own, its lock still alive.
  void exit() {
    ::close(std::exchange(orders_, -1));
    reap();
  }
  void kill() {
    check(::kill(pid_, SIGKILL) == 0, "kill");
    reap();
  }

 private:
  char answer() {
    char byte = 0;
    ssize_t count;
    while ((count = ::read(answers_, &byte, 1)) < 0 && errno == EINTR) {
    }
    return count == 1 ? byte : '?';
  }
  void reap() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

  pid_t pid_ = -1;
  int orders_ = -1;
  int answers_ = -1;
  bool got_lock_ = false;
};

// flock() locks belong to an opening of the file, so a fork shares this process's lock with the
// child; the child's own opening must still be refused.
TEST(FileLock, KeepsOutAnotherProcessWhileItIsHeld) {
  const Scratch dir;
  const fs::path path = dir / "doc.lock";
  auto lock = try_lock_file(path, LockOpening::CreateIfMissing);
  ASSERT_TRUE(lock);
  const auto tried = run_in_child([&] {
    return std::string(try_lock_file(path, LockOpening::CreateIfMissing) ? "locked" : "refused") + ", " +
           (try_lock_file(path, LockOpening::Existing) ? "locked" : "refused");
  });
  ASSERT_TRUE(tried);
  EXPECT_EQ(*tried, "refused, refused");
  lock.reset();
  EXPECT_EQ(run_in_child([&] { return try_lock_file(path, LockOpening::Existing) ? "locked"s : "refused"s; }),
            "locked");
}

TEST(FileLock, ComesFreeWhenAnotherProcessLetsGoEndsOrIsKilled) {
  const struct {
    std::string name;
    void (LockHolder::*let_go)();
  } cases[] = {
      {"lets go", &LockHolder::let_go},
      {"exits", &LockHolder::exit},
      {"is killed", &LockHolder::kill},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Scratch dir;
    const fs::path path = dir / "doc.lock";
    LockHolder holder(path);
    ASSERT_TRUE(holder.got_lock());
    EXPECT_FALSE(try_lock_file(path, LockOpening::CreateIfMissing));
    EXPECT_FALSE(try_lock_file(path, LockOpening::Existing));
    (holder.*c.let_go)();
    const auto lock = try_lock_file(path, LockOpening::Existing);
    ASSERT_TRUE(lock);
    EXPECT_TRUE(lock->held());
  }
}

// A lock file is a plain file; a FIFO or a device in its place is never held open.
TEST(FileLock, RefusesWhatIsNotARegularFile) {
  const Scratch dir;
  check(::mkfifo((dir / "fifo.lock").c_str(), 0666) == 0, "mkfifo");
  fs::create_symlink("fifo.lock", dir / "link to fifo.lock");
  fs::create_directory(dir / "folder.lock");
  const auto before = listing(dir.path());
  for (const fs::path& path :
       {dir / "fifo.lock", dir / "link to fifo.lock", dir / "folder.lock", fs::path("/dev/null")}) {
    for (const LockOpening opening : {LockOpening::Existing, LockOpening::CreateIfMissing}) {
      SCOPED_TRACE(path.string() + (opening == LockOpening::CreateIfMissing ? ", create" : ""));
      // In a child, so that a lock that blocks on the FIFO shows as a timeout.
      EXPECT_EQ(run_in_child([&] { return try_lock_file(path, opening) ? "locked"s : "refused"s; }),
                "refused");
    }
  }
  EXPECT_EQ(listing(dir.path()), before);
}

// ---------------------------------------------------------------------------------------------
// Saving: what it refuses

// A direct write would fail, so the save must, although the folder would allow a rename.
TEST(ReplaceFile, RefusesATargetThisUserMayNotWrite) {
  const Account account = unprivileged_account();
  const struct {
    std::string name;
    mode_t file_mode;
    mode_t folder_mode;
    std::string save;  // the path saved to, below the folder
  } cases[] = {
      {"write-protected", 0444, 0777, "doc.qmdf"},
      {"write-protected, through a link", 0444, 0777, "link.qmdf"},
      {"no permissions at all", 0, 0777, "doc.qmdf"},
      {"write-protected in a read-only folder", 0444, 0555, "doc.qmdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Scratch dir;
    write_bytes(dir / "doc.qmdf", "the old document");
    fs::create_symlink("doc.qmdf", dir / "link.qmdf");
    check(::lchown((dir / "doc.qmdf").c_str(), account.uid, account.gid) == 0, "chown");
    check(::chmod((dir / "doc.qmdf").c_str(), c.file_mode) == 0, "chmod");
    check(::chmod(dir.path().c_str(), c.folder_mode) == 0, "chmod");
    const auto before = listing(dir.path());

    const auto result =
        run_in_child([&] { return outcome(replace_file(dir / c.save, NEW_CONTENTS)); }, account);
    if (!result) GTEST_SKIP() << "cannot run as an unprivileged user";
    EXPECT_EQ(*result, "Permission denied");
    EXPECT_EQ(listing(dir.path()), before);
  }
}

// ---------------------------------------------------------------------------------------------
// Saving: symbolic links

TEST(ReplaceFile, FollowsSymbolicLinksToTheFileTheyName) {
  const std::string too_many = "Too many levels of symbolic links";
  const LinkCase cases[] = {
      {"plain file", {}, "real.qmdf", "real.qmdf"},
      {"relative link", {{"link.qmdf", "real.qmdf"}}, "link.qmdf", "real.qmdf"},
      {"absolute link", {{"link.qmdf", "@/real.qmdf"}}, "link.qmdf", "real.qmdf"},
      {"relative to the link's folder, not the working folder",
       {{"sub/link.qmdf", "../real.qmdf"}},
       "sub/link.qmdf",
       "real.qmdf"},
      {"chain across folders",
       {{"a", "sub/b"}, {"sub/b", "c"}, {"sub/c", "../other/d"}, {"other/d", "@/real.qmdf"}},
       "a",
       "real.qmdf"},
      {"link in a linked folder",
       {{"alias", "sub"}, {"sub/link", "../real.qmdf"}},
       "alias/link",
       "real.qmdf"},
      {"dangling link", {{"link.qmdf", "new.qmdf"}}, "link.qmdf", "new.qmdf"},
      {"dangling link into a folder", {{"link.qmdf", "sub/new.qmdf"}}, "link.qmdf", "sub/new.qmdf"},
      {"dangling chain", {{"a", "b"}, {"b", "@/sub/new.qmdf"}}, "a", "sub/new.qmdf"},
      {"as many links as the kernel follows", chain(40), "link0", "real.qmdf"},
      {"one link more", chain(41), "link0", "", too_many},
      {"link to itself", {{"self.qmdf", "self.qmdf"}}, "self.qmdf", "", too_many},
      {"loop", {{"a", "b"}, {"b", "sub/c"}, {"sub/c", "../a"}}, "a", "", too_many},
      {"dangling link into a missing folder",
       {{"link.qmdf", "missing/new.qmdf"}},
       "link.qmdf",
       "",
       "No such file or directory"},
      {"link to a folder", {{"link.qmdf", "sub"}}, "link.qmdf", "", "Is a directory"},
  };
  for (const auto& c : cases) {
    // Saved by an absolute path here, by one relative to the working folder in a child process.
    for (const bool relative : {false, true}) {
      SCOPED_TRACE(c.name + (relative ? " (relative path)" : ""));
      const Scratch dir;
      fs::create_directory(dir / "sub");
      fs::create_directory(dir / "other");
      write_bytes(dir / "real.qmdf", "the old document");
      for (const auto& [name, target] : c.links) {
        const std::string resolved =
            target.starts_with("@") ? dir.path().string() + target.substr(1) : target;
        fs::create_symlink(resolved, dir / name);
      }
      auto expected = listing(dir.path());

      const auto result = run_in_child([&] {
        if (!relative) return outcome(replace_file(dir / c.save, NEW_CONTENTS));
        if (::chdir(dir.path().c_str()) != 0) return "chdir failed"s;
        return outcome(replace_file(c.save, NEW_CONTENTS));
      });
      ASSERT_TRUE(result.has_value());
      if (c.written.empty()) {
        EXPECT_EQ(*result, c.error);
      } else {
        EXPECT_EQ(*result, "saved");
        EXPECT_EQ(read_bytes(dir / c.written), NEW_CONTENTS);
        // Everything else, every link among it, is as it was.
        expected[c.written] = listing(dir.path())[c.written];
      }
      EXPECT_EQ(listing(dir.path()), expected);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Saving: what the file keeps

struct FileIdentity {
  dev_t device;
  ino_t inode;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

FileIdentity identity(const fs::path& path) {
  const struct stat info = status_of(path);
  return {info.st_dev, info.st_ino};
}

TEST(ReplaceFile, WritesEveryNameOfAFileWithHardLinks) {
  const Scratch dir;
  write_bytes(dir / "doc.qmdf", "the old document, longer than the new one");
  fs::create_directory(dir / "sub");
  fs::create_hard_link(dir / "doc.qmdf", dir / "sub" / "other name.qmdf");
  fs::create_symlink("doc.qmdf", dir / "link.qmdf");
  check(::chmod((dir / "doc.qmdf").c_str(), 0640) == 0, "chmod");
  const FileIdentity before = identity(dir / "doc.qmdf");

  for (const std::string name : {"doc.qmdf", "sub/other name.qmdf", "link.qmdf"}) {
    SCOPED_TRACE(name);
    const std::string contents = NEW_CONTENTS + " through " + name;
    ASSERT_EQ(outcome(replace_file(dir / name, contents)), "saved");
    EXPECT_EQ(identity(dir / "doc.qmdf"), before);
    EXPECT_EQ(read_bytes(dir / "doc.qmdf"), contents);
    EXPECT_EQ(read_bytes(dir / "sub" / "other name.qmdf"), contents);
    EXPECT_EQ(status_of(dir / "doc.qmdf").st_nlink, 2u);
    EXPECT_EQ(status_of(dir / "doc.qmdf").st_mode & 07777, 0640u);
    EXPECT_EQ(listing(dir.path()).size(), 4u) << "no temporary file may remain";
  }
}

TEST(ReplaceFile, KeepsTheOwnerGroupAndModeWhenRootSavesAnotherUsersFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  for (const mode_t mode : {0600u, 0640u, 0604u, 0755u, 02750u, 06755u}) {
    SCOPED_TRACE(::testing::Message() << "mode " << std::oct << mode);
    const Scratch dir;
    const fs::path path = dir / "doc.qmdf";
    write_bytes(path, "the old document");
    check(::chown(path.c_str(), 65534, 65534) == 0, "chown");
    check(::chmod(path.c_str(), mode) == 0, "chmod");

    ASSERT_EQ(outcome(replace_file(path, NEW_CONTENTS)), "saved");
    const struct stat after = status_of(path);
    EXPECT_EQ(after.st_uid, 65534u);
    EXPECT_EQ(after.st_gid, 65534u);
    EXPECT_EQ(after.st_mode & 07777, mode);
    EXPECT_EQ(read_bytes(path), NEW_CONTENTS);
    EXPECT_EQ(listing(dir.path()).size(), 1u);
  }
}

// Another user's file can only become this user's, but that is no reason to refuse the save.
TEST(ReplaceFile, KeepsTheModeWhereTheOwnerCannotBeKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a file of another user";
  const Account account = unprivileged_account();
  const Scratch dir;
  const fs::path path = dir / "doc.qmdf";
  write_bytes(path, "the old document");
  check(::chmod(path.c_str(), 0666) == 0, "chmod");

  const auto result =
      run_in_child([&] { return outcome(replace_file(path, NEW_CONTENTS)); }, account);
  if (!result) GTEST_SKIP() << "cannot run as an unprivileged user";
  ASSERT_EQ(*result, "saved");
  EXPECT_EQ(read_bytes(path), NEW_CONTENTS);
  EXPECT_EQ(status_of(path).st_mode & 07777, 0666u);
  EXPECT_EQ(status_of(path).st_uid, account.uid);
}

// ---------------------------------------------------------------------------------------------
// Saving: folders that refuse a temporary file or a rename

TEST(ReplaceFile, WritesInPlaceWhereTheFolderForbidsReplacingTheFile) {
  const Account account = unprivileged_account();
  const bool root = ::geteuid() == 0;
  const struct {
    std::string name;
    mode_t folder_mode;
    bool file_of_root;  // otherwise the unprivileged account's
    mode_t file_mode;
    std::string outcome;
  } cases[] = {
      {"read-only folder", 0555, false, 0644, "saved"},
      {"folder without any permissions but search", 0111, false, 0600, "saved"},
      // Another user's file in a sticky folder: creating the temporary file works, renaming over
      // the target does not.
      {"sticky folder", 01777, true, 0666, "saved"},
      {"sticky folder, write-protected file", 01777, true, 0644, "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.file_of_root && !root) continue;
    const Scratch dir;
    const fs::path folder = dir / "folder";
    const fs::path path = folder / "doc.qmdf";
    fs::create_directory(folder);
    write_bytes(path, "the old document, longer than the new one");
    if (!c.file_of_root) check(::chown(path.c_str(), account.uid, account.gid) == 0, "chown");
    check(::chmod(path.c_str(), c.file_mode) == 0, "chmod");
    const FileIdentity before = identity(path);
    auto expected = listing(dir.path());
    const mode_t listable = status_of(folder).st_mode & 07777;
    check(::chmod(folder.c_str(), c.folder_mode) == 0, "chmod");

    const auto result =
        run_in_child([&] { return outcome(replace_file(path, NEW_CONTENTS)); }, account);
    if (!result) GTEST_SKIP() << "cannot run as an unprivileged user";
    EXPECT_EQ(*result, c.outcome);
    check(::chmod(folder.c_str(), listable) == 0, "chmod");
    if (c.outcome == "saved") {
      EXPECT_EQ(identity(path), before);
      EXPECT_EQ(read_bytes(path), NEW_CONTENTS);
      expected["folder/doc.qmdf"] = listing(dir.path())["folder/doc.qmdf"];
    }
    EXPECT_EQ(listing(dir.path()), expected) << "owner, mode, other files";
  }
}

TEST(ReplaceFile, CreatesNoFileWhereTheFolderIsReadOnly) {
  const Scratch dir;
  check(::chmod(dir.path().c_str(), 0555) == 0, "chmod");
  const auto result =
      run_in_child([&] { return outcome(replace_file(dir / "new.qmdf", NEW_CONTENTS)); },
                   unprivileged_account());
  if (!result) GTEST_SKIP() << "cannot run as an unprivileged user";
  EXPECT_EQ(*result, "Permission denied");
  EXPECT_TRUE(listing(dir.path()).empty());
}

// ---------------------------------------------------------------------------------------------
// Saving: other failures

TEST(ReplaceFile, RefusesWhatIsNotARegularFileAndChangesNothing) {
  const Scratch dir;
  check(::mkfifo((dir / "fifo.qmdf").c_str(), 0666) == 0, "mkfifo");
  fs::create_symlink("fifo.qmdf", dir / "link.qmdf");
  fs::create_directory(dir / "folder.qmdf");
  write_bytes(dir / "file", "contents");
  const auto before = listing(dir.path());
  const std::pair<std::string, std::string> cases[] = {
      {"fifo.qmdf", "not a regular file"}, {"link.qmdf", "not a regular file"},
      {"folder.qmdf", "Is a directory"},   {"file/below a file", "Not a directory"},
      {"", "No such file or directory"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    const fs::path path = name.empty() ? fs::path() : dir / name;
    const auto result = run_in_child([&] { return outcome(replace_file(path, NEW_CONTENTS)); });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, text);
    EXPECT_EQ(listing(dir.path()), before);
  }
}

// RLIMIT_FSIZE makes write() fail part-way with EFBIG, for root as for anyone.
TEST(ReplaceFile, ReportsAWriteThatFailsPartWay) {
  const struct {
    std::string name;
    bool hard_link;  // written in place, so the target can no longer be kept
  } cases[] = {{"through a temporary file", false}, {"in place", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Scratch dir;
    const fs::path path = dir / "doc.qmdf";
    write_bytes(path, "the old document");
    if (c.hard_link) fs::create_hard_link(path, dir / "other name.qmdf");
    const auto before = listing(dir.path());

    const auto result = run_in_child([&] {
      const rlimit limited{16, 16};
      ::signal(SIGXFSZ, SIG_IGN);
      if (::setrlimit(RLIMIT_FSIZE, &limited) != 0) return "setrlimit failed"s;
      return outcome(replace_file(path, "a document longer than the file size limit"));
    });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, "File too large");
    const auto after = listing(dir.path());
    if (c.hard_link) {
      EXPECT_EQ(after.size(), before.size()) << "no temporary file may remain";
    } else {
      EXPECT_EQ(after, before);
    }
  }
}

#else

// ---------------------------------------------------------------------------------------------
// Windows: paths as UTF-16 text

TEST(PathText, ConvertsUtf8ToUtf16AndBackWithoutTheAnsiCodePage) {
  const struct {
    std::string text;
    std::wstring native;
  } cases[] = {
      {"", L""},
      {"C:\\Users\\み\\物語 1.qmdf", L"C:\\Users\\\u307F\\\u7269\u8A9E 1.qmdf"},
      // Outside the BMP: one surrogate pair each.
      {"\xF0\xA0\xAE\xB7\xE9\x87\x8E\xE5\xAE\xB6 \xF0\x9F\x93\x9D.qmdf",
       L"\xD842\xDFB7\u91CE\u5BB6 \xD83D\xDCDD.qmdf"},
      {"largest \xF4\x8F\xBF\xBF", L"largest \xDBFF\xDFFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(path_from_utf8(c.text).native(), c.native);
    EXPECT_EQ(path_to_utf8(fs::path(c.native)), c.text);
  }
}

TEST(PathText, RepairsWhatHasNoFormOnTheOtherSide) {
  // Names may hold unpaired surrogates, which no UTF-8 text can say.
  const std::pair<std::wstring, std::string> names[] = {
      {L"lone \xD800 high", "lone \uFFFD high"},
      {L"lone \xDC00 low", "lone \uFFFD low"},
      {L"reversed \xDC00\xD800", "reversed \uFFFD\uFFFD"},
      {L"at the end \xD83D", "at the end \uFFFD"},
  };
  for (const auto& [native, text] : names) EXPECT_EQ(path_to_utf8(fs::path(native)), text);
  // Text that is not UTF-8, one U+FFFD per maximal ill-formed part, as on other systems.
  const std::pair<std::string, std::wstring> texts[] = {
      {"\xff\xfe.qmdf", L"\uFFFD\uFFFD.qmdf"},
      {"cut \xe3\x81", L"cut \uFFFD"},
      {"surrogate \xed\xa0\x80", L"surrogate \uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& [text, native] : texts) EXPECT_EQ(path_from_utf8(text).native(), native);
}

// The names on disk are the ones the text names, whatever the ANSI code page can say.
TEST(PathText, NamesFilesOnDiskExactly) {
  const Scratch dir;
  const std::string names[] = {"物語 草稿.qmdf", "\xF0\xA0\xAE\xB7 \xF0\x9F\x93\x9D.txt"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ASSERT_EQ(outcome(replace_file(dir / path_from_utf8(name), NEW_CONTENTS)), "saved");
    EXPECT_EQ(outcome(read_whole_file(dir / path_from_utf8(name), NO_LIMIT)),
              "read: " + NEW_CONTENTS);
  }
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    found.push_back(path_to_utf8(entry.path().filename()));
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> expected(std::begin(names), std::end(names));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
}

// ---------------------------------------------------------------------------------------------
// Windows: reading and saving

// Every name in `folder`, as UTF-8, sorted: a temporary file left behind shows here.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(path_to_utf8(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

DWORD attributes_of(const fs::path& path) { return GetFileAttributesW(path.c_str()); }

// A symbolic link, or false where this account may not make one (Windows without developer mode)
// or the system only claims to have made it.
bool make_symbolic_link(const fs::path& link, const fs::path& target) {
  return CreateSymbolicLinkW(link.c_str(), target.c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
         attributes_of(link) != INVALID_FILE_ATTRIBUTES &&
         (attributes_of(link) & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The file's names and identity, from an open handle.
BY_HANDLE_FILE_INFORMATION file_information(const fs::path& path) {
  const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  check(file != INVALID_HANDLE_VALUE, "opening " + path_to_utf8(path));
  BY_HANDLE_FILE_INFORMATION info{};
  const bool got = GetFileInformationByHandle(file, &info) != FALSE;
  CloseHandle(file);
  check(got, "GetFileInformationByHandle");
  return info;
}

TEST(ReadWholeFile, RefusesWhatIsNotARegularFileOrNotThere) {
  const Scratch dir;
  fs::create_directory(dir / "folder.qmdf");
  const std::pair<fs::path, std::string> cases[] = {
      {dir / "folder.qmdf", system_error_text(EISDIR)},
      {dir / "missing.qmdf", windows_error_text(ERROR_FILE_NOT_FOUND)},
      {dir / "missing folder" / "doc.qmdf", windows_error_text(ERROR_PATH_NOT_FOUND)},
      // Devices are refused before they are opened: reading CON would wait for a console.
      {"NUL", std::string(NOT_A_REGULAR_FILE)},
      {"CON", std::string(NOT_A_REGULAR_FILE)},
      {L"\\\\.\\pipe\\qm-files-test", std::string(NOT_A_REGULAR_FILE)},
  };
  for (const auto& [path, text] : cases) {
    SCOPED_TRACE(path_to_utf8(path));
    EXPECT_EQ(outcome(read_whole_file(path, NO_LIMIT)), text);
  }
}

TEST(ReplaceFile, WritesNewAndExistingFilesThroughATemporaryFile) {
  const struct {
    std::string name;
    std::optional<std::string> old_contents;
  } cases[] = {
      {"new.qmdf", std::nullopt},
      {"longer before.qmdf", "the old document, longer than the new one"},
      {"empty before.qmdf", ""},
      // As long as a name may be: the temporary file's name is cut to fit beside it.
      {std::string(255, 'n'), "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 40));
    const Scratch dir;
    const fs::path path = dir / path_from_utf8(c.name);
    if (c.old_contents) write_bytes(path, *c.old_contents);
    ASSERT_EQ(outcome(replace_file(path, NEW_CONTENTS)), "saved");
    EXPECT_EQ(read_bytes(path), NEW_CONTENTS);
    EXPECT_EQ(names_in(dir.path()), std::vector{c.name}) << "no temporary file may remain";
  }
}

// A path of exactly `length` UTF-16 units: `base` (a full path), folders of at most 100 units,
// then `name`.
fs::path path_of_length(const fs::path& base, const std::wstring& name, std::size_t length) {
  std::wstring path = base.native();
  check(length >= path.size() + 3 + name.size(), "room for one folder");
  for (std::size_t room = length - path.size() - 1 - name.size(); room > 0;) {
    std::size_t folder = std::min<std::size_t>(100, room - 1);
    if (room - 1 - folder == 1) --folder;  // a separator alone cannot make a folder
    path += L'\\' + std::wstring(folder, L'f');
    room -= folder + 1;
  }
  return fs::path(path + L'\\' + name);
}

// Without long paths enabled (the default) Windows refuses every full path of MAX_PATH units or
// more, null included. Wine does not, so what is checked is the name chosen, not a save that fails.
TEST(ReplaceFile, KeepsTheTemporaryFilesPathShorterThanMaxPathWhereTheTargetsIs) {
  std::wstring pairs = L"x";  // so that a cut can fall between the two halves of a pair
  for (int i = 0; i < 20; ++i) pairs += L"\xD842\xDFB7";
  // How much of the target's name the temporary's keeps.
  enum class Kept { ALL, AS_MUCH_AS_FITS, NOTHING };
  const struct {
    std::string name;
    std::wstring target;
    std::size_t length;  // of the target's full path
    Kept kept;
    bool fits;  // whether the temporary's full path is shorter than MAX_PATH
  } cases[] = {
      {"250 units", std::wstring(30, L'n') + L".qmdf", 250, Kept::AS_MUCH_AS_FITS, true},
      {"the longest that opens", std::wstring(30, L'n') + L".qmdf", MAX_PATH - 1,
       Kept::AS_MUCH_AS_FITS, true},
      {"a name of surrogate pairs", pairs, 250, Kept::AS_MUCH_AS_FITS, true},
      {"room for the whole name", L"doc.qmdf", 200, Kept::ALL, true},
      // Where the target's path is this long, only long paths reach it, and its temporary too.
      {"a long path", L"doc.qmdf", 300, Kept::ALL, false},
      // The folder alone leaves no room: the name goes, and writing in place is left.
      {"a folder with no room", L"a.qmdf", MAX_PATH - 1, Kept::NOTHING, false},
  };
  const std::pair<std::uint32_t, unsigned> attempts[] = {
      {1, 0}, {1, 1}, {12, 0}, {12, 34}, {4294967295, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = path_of_length(L"C:\\Quillmere", c.target, c.length);
    ASSERT_EQ(target.native().size(), c.length);
    std::vector<std::wstring> chosen;
    for (const auto& [process, attempt] : attempts) {
      SCOPED_TRACE(std::to_string(process) + "-" + std::to_string(attempt));
      const fs::path temporary = replace_file_temporary(target, process, attempt);
      chosen.push_back(temporary.native());
      EXPECT_EQ(temporary.parent_path(), target.parent_path());
      EXPECT_EQ(temporary.native().size() < MAX_PATH, c.fits);
      const std::wstring name = temporary.filename().native();
      const std::wstring suffix =
          L"." + std::to_wstring(process) + L"-" + std::to_wstring(attempt) + L".tmp";
      ASSERT_TRUE(name.starts_with(L".") && name.ends_with(suffix)) << path_to_utf8(name);
      const std::wstring kept = name.substr(1, name.size() - 1 - suffix.size());
      EXPECT_TRUE(c.target.starts_with(kept)) << path_to_utf8(kept);
      EXPECT_EQ(path_to_utf8(kept).find("\uFFFD"), std::string::npos) << "a pair split";
      switch (c.kept) {
        case Kept::ALL: EXPECT_EQ(kept, c.target); break;
        case Kept::NOTHING: EXPECT_EQ(kept, L""); break;
        case Kept::AS_MUCH_AS_FITS:
          // To the limit, or one short of it to keep a pair whole.
          if (kept != c.target) {
            EXPECT_GE(temporary.native().size(), MAX_PATH - 2u);
          }
          break;
      }
    }
    std::sort(chosen.begin(), chosen.end());
    EXPECT_EQ(std::unique(chosen.begin(), chosen.end()), chosen.end())
        << "each process and attempt needs a name of its own";
  }
}

// The save that Windows refused: a target of 250 units, new or replaced. Folders of up to 248
// units can be made without long paths.
TEST(ReplaceFile, SavesATargetWhosePathIsNearMaxPath) {
  for (const bool exists : {false, true}) {
    SCOPED_TRACE(exists ? "replacing" : "new");
    const Scratch dir;
    const std::wstring name = std::wstring(24, L'n') + L"\u7269\u8A9E.qmdf";
    const fs::path path = path_of_length(dir.path(), name, 250);
    fs::create_directories(path.parent_path());
    if (exists) write_bytes(path, "the old document");
    ASSERT_EQ(outcome(replace_file(path, NEW_CONTENTS)), "saved");
    EXPECT_EQ(read_bytes(path), NEW_CONTENTS);
    EXPECT_EQ(names_in(path.parent_path()), std::vector{path_to_utf8(name)})
        << "no temporary file may remain";
  }
}

TEST(ReplaceFile, RefusesWhatItMayNotReplaceAndChangesNothing) {
  const Scratch dir;
  write_bytes(dir / "file", "contents");
  fs::create_directory(dir / "folder.qmdf");
  const std::pair<fs::path, std::string> cases[] = {
      {dir / "folder.qmdf", system_error_text(EISDIR)},
      {dir / "missing folder" / "new.qmdf", windows_error_text(ERROR_PATH_NOT_FOUND)},
      {"NUL", std::string(NOT_A_REGULAR_FILE)},
      {fs::path(), system_error_text(ENOENT)},
  };
  const auto before = names_in(dir.path());
  for (const auto& [path, text] : cases) {
    SCOPED_TRACE(path_to_utf8(path));
    EXPECT_EQ(outcome(replace_file(path, NEW_CONTENTS)), text);
    EXPECT_EQ(names_in(dir.path()), before);
  }
}

// Replacing asks only the folder, which would allow it; a direct write would fail, so the save
// must.
TEST(ReplaceFile, RefusesAReadOnlyFile) {
  const Scratch dir;
  const fs::path path = dir / path_from_utf8("読み取り専用.qmdf");
  write_bytes(path, "the old document");
  check(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY) != FALSE, "read-only");
  const fs::path link = dir / "link.qmdf";
  const bool linked = make_symbolic_link(link, path.filename());

  for (const fs::path& saved : {path, link}) {
    if (saved == link && !linked) continue;
    SCOPED_TRACE(path_to_utf8(saved));
    EXPECT_EQ(outcome(replace_file(saved, NEW_CONTENTS)), windows_error_text(ERROR_ACCESS_DENIED));
    EXPECT_EQ(read_bytes(path), "the old document");
    EXPECT_NE(attributes_of(path) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(names_in(dir.path()).size(), linked ? 2u : 1u) << "no temporary file may remain";
  }
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Another program's handle decides as it would for a direct write: one that does not share
// writing refuses the save; one that shares writing but not deletion forbids only the
// replacement, and the file is written in place.
TEST(ReplaceFile, RespectsAnotherProgramsHandle) {
  const struct {
    std::string name;
    DWORD sharing;
    std::string outcome;
  } cases[] = {
      {"shares reading only", FILE_SHARE_READ, windows_error_text(ERROR_SHARING_VIOLATION)},
      {"shares reading and writing", FILE_SHARE_READ | FILE_SHARE_WRITE, "saved"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Scratch dir;
    const fs::path path = dir / "doc.qmdf";
    write_bytes(path, "the old document, longer than the new one");
    const HANDLE other =
        CreateFileW(path.c_str(), GENERIC_READ, c.sharing, nullptr, OPEN_EXISTING, 0, nullptr);
    check(other != INVALID_HANDLE_VALUE, "opening the file as another program would");
    const std::string result = outcome(replace_file(path, NEW_CONTENTS));
    CloseHandle(other);
    EXPECT_EQ(result, c.outcome);
    EXPECT_EQ(read_bytes(path),
              c.outcome == "saved" ? NEW_CONTENTS : "the old document, longer than the new one");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"doc.qmdf"});
  }
}

TEST(ReplaceFile, WritesEveryNameOfAFileWithHardLinks) {
  const Scratch dir;
  write_bytes(dir / "doc.qmdf", "the old document, longer than the new one");
  const fs::path other_name = dir / path_from_utf8("別名.qmdf");
  check(CreateHardLinkW(other_name.c_str(), (dir / "doc.qmdf").c_str(), nullptr) != FALSE,
        "CreateHardLinkW");
  const auto before = file_information(dir / "doc.qmdf");

  for (const std::string name : {"doc.qmdf", "別名.qmdf"}) {
    SCOPED_TRACE(name);
    const std::string contents = NEW_CONTENTS + " through " + name;
    ASSERT_EQ(outcome(replace_file(dir / path_from_utf8(name), contents)), "saved");
    EXPECT_EQ(read_bytes(dir / "doc.qmdf"), contents);
    EXPECT_EQ(read_bytes(other_name), contents);
    const auto after = file_information(dir / "doc.qmdf");
    EXPECT_EQ(after.nNumberOfLinks, 2u);
    EXPECT_EQ(after.nFileIndexHigh, before.nFileIndexHigh);
    EXPECT_EQ(after.nFileIndexLow, before.nFileIndexLow);
    EXPECT_EQ(names_in(dir.path()).size(), 2u) << "no temporary file may remain";
  }
}

TEST(ReplaceFile, FollowsSymbolicLinksToTheFileTheyName) {
  const Scratch probe;
  if (!make_symbolic_link(probe / "link", "target")) {
    GTEST_SKIP() << "this account cannot make symbolic links";
  }
  const std::string too_many = windows_error_text(ERROR_CANT_RESOLVE_FILENAME);
  const LinkCase cases[] = {
      {"relative link", {{"link.qmdf", "real.qmdf"}}, "link.qmdf", "real.qmdf"},
      {"absolute link", {{"link.qmdf", "@\\real.qmdf"}}, "link.qmdf", "real.qmdf"},
      {"relative to the link's folder",
       {{"sub\\link.qmdf", "..\\real.qmdf"}},
       "sub\\link.qmdf",
       "real.qmdf"},
      {"dangling link", {{"link.qmdf", "新しい.qmdf"}}, "link.qmdf", "新しい.qmdf"},
      {"as many links as the system follows", chain(63), "link0", "real.qmdf"},
      {"one link more", chain(64), "link0", "", too_many},
      {"loop", {{"a", "b"}, {"b", "a"}}, "a", "", too_many},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Scratch dir;
    fs::create_directory(dir / "sub");
    write_bytes(dir / "real.qmdf", "the old document");
    for (const auto& [name, target] : c.links) {
      const fs::path resolved = target.starts_with("@")
                                    ? dir.path() / path_from_utf8(target.substr(2))
                                    : path_from_utf8(target);
      check(make_symbolic_link(dir / path_from_utf8(name), resolved), "link " + name);
    }
    const std::string result = outcome(replace_file(dir / path_from_utf8(c.save), NEW_CONTENTS));
    if (c.written.empty()) {
      EXPECT_EQ(result, c.error);
      EXPECT_EQ(read_bytes(dir / "real.qmdf"), "the old document");
    } else {
      EXPECT_EQ(result, "saved");
      EXPECT_EQ(read_bytes(dir / path_from_utf8(c.written)), NEW_CONTENTS);
    }
    // Every link is still a link.
    for (const auto& link : c.links) {
      EXPECT_NE(attributes_of(dir / path_from_utf8(link.first)) & FILE_ATTRIBUTE_REPARSE_POINT, 0u)
          << link.first;
    }
  }
}

#endif

}  // namespace
}  // namespace qm
