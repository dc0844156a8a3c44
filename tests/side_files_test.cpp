#include "platform/side_files.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "files/files.hpp"
#include "support/temp_dir.hpp"

#ifndef _WIN32
extern char** environ;
#endif

namespace qm {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// What open_side_file would have started, with a system whose executable and files are given.
struct RecordedSystem {
  std::optional<fs::path> executable;
  std::set<fs::path> files;
  std::vector<ProcessLaunch> started;

  SideFileSystem system() {
    SideFileSystem system;
    system.executable_path = [this] { return executable; };
    system.exists = [this](const fs::path& path) { return files.contains(path); };
    system.start = [this](const ProcessLaunch& launch) {
      started.push_back(launch);
      return true;
    };
    return system;
  }
};

#ifdef _WIN32
// The command interpreter's start command, with the empty window title before the file.
ProcessLaunch opener_of(const fs::path& file) {
  return {L"cmd", {L"/c", L"start", L"", file.native()}};
}
#else
ProcessLaunch opener_of(const fs::path& file) { return {"xdg-open", {file.native()}}; }
#endif

struct LookupCase {
  const char* name;
  std::optional<fs::path> executable;
  std::set<fs::path> files;
  std::string_view file_name;
  std::optional<fs::path> opened;
};

#ifdef _WIN32

const LookupCase LOOKUP_CASES[] = {
    {"unpacked folder",
     L"C:\\Users\\u\\Quillmere\\quillmere.exe",
     {},
     README_FILE_NAME,
     L"C:\\Users\\u\\Quillmere\\ReadME.txt"},
    {"spaces in the folder stay in one argument",
     L"C:\\Program Files\\Quill mere\\quillmere.exe",
     {},
     LICENSE_FILE_NAME,
     L"C:\\Program Files\\Quill mere\\LICENSE"},
    {"a folder name outside the ANSI code page",
     L"D:\\\u7269\u8A9E \xD842\xDFB7\\quillmere.exe",
     {},
     README_FILE_NAME,
     L"D:\\\u7269\u8A9E \xD842\xDFB7\\ReadME.txt"},
    {"a network share",
     L"\\\\server\\tools\\quillmere.exe",
     {},
     LICENSE_FILE_NAME,
     L"\\\\server\\tools\\LICENSE"},
    {"no executable path", std::nullopt, {}, README_FILE_NAME, std::nullopt},
    {"executable without a folder", L"quillmere.exe", {}, README_FILE_NAME, std::nullopt},
};

// A path that holds an unpaired surrogate has no text form: the opener gets U+FFFD in its place.
TEST(SideFileOpener, ReplacesWhatAWindowsPathCannotSayAsText) {
  EXPECT_EQ(side_file_opener(L"C:\\a\xD800z\\ReadME.txt"), opener_of(L"C:\\a\uFFFDz\\ReadME.txt"));
}

// The start command takes the first quoted argument as the window's title and the next as the
// file, so the title must be there as "" and the path must be quoted whatever it holds.
TEST(WindowsCommandLine, QuotesTheTitleAndEveryPath) {
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"C:\\Program Files\\Quillmere\\ReadME.txt",
       LR"(cmd /c start "" "C:\Program Files\Quillmere\ReadME.txt")"},
      {L"C:\\Q\\LICENSE", LR"(cmd /c start "" "C:\Q\LICENSE")"},
      {L"//server/share/LICENSE", LR"(cmd /c start "" "//server/share/LICENSE")"},
      {L"C:\\\u7269\u8A9E & 100%\\ReadME.txt",
       L"cmd /c start \"\" \"C:\\\u7269\u8A9E & 100%\\ReadME.txt\""},
  };
  for (const auto& [path, line] : cases) {
    EXPECT_EQ(windows_command_line(side_file_opener(path)), line);
  }
}

#else

const LookupCase LOOKUP_CASES[] = {
    {"build folder",
     "/home/u/qm/build/src/quillmere",
     {"/home/u/qm/build/src/ReadME.txt"},
     README_FILE_NAME,
     "/home/u/qm/build/src/ReadME.txt"},
    {"spaces in the folder stay in one argument",
     "/opt/my apps/quill mere/quillmere",
     {},
     LICENSE_FILE_NAME,
     "/opt/my apps/quill mere/LICENSE"},
    {"installed",
     "/usr/local/bin/quillmere",
     {"/usr/local/share/quillmere/LICENSE"},
     LICENSE_FILE_NAME,
     "/usr/local/share/quillmere/LICENSE"},
    {"beside the executable wins",
     "/usr/local/bin/quillmere",
     {"/usr/local/bin/ReadME.txt", "/usr/local/share/quillmere/ReadME.txt"},
     README_FILE_NAME,
     "/usr/local/bin/ReadME.txt"},
    {"found nowhere: beside, for the opener to report",
     "/usr/bin/quillmere",
     {"/usr/share/quillmere/LICENSE"},
     README_FILE_NAME,
     "/usr/bin/ReadME.txt"},
    {"executable at the root",
     "/quillmere",
     {"/share/quillmere/LICENSE"},
     LICENSE_FILE_NAME,
     "/share/quillmere/LICENSE"},
    {"no executable path", std::nullopt, {}, README_FILE_NAME, std::nullopt},
    {"executable without a folder", "quillmere", {}, README_FILE_NAME, std::nullopt},
};

#endif

TEST(OpenSideFile, StartsTheOpenerWithTheOneFileItFinds) {
  for (const auto& c : LOOKUP_CASES) {
    SCOPED_TRACE(c.name);
    RecordedSystem recorded{c.executable, c.files, {}};
    open_side_file(c.file_name, recorded.system());
    if (c.opened) {
      EXPECT_EQ(recorded.started, std::vector{opener_of(*c.opened)});
    } else {
      EXPECT_TRUE(recorded.started.empty());
    }
  }
}

// Changes the working folder for the life of the object.
class ScopedWorkingFolder {
 public:
  explicit ScopedWorkingFolder(const fs::path& folder) : old_(fs::current_path()) {
    fs::current_path(folder);
  }
  ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;
  ~ScopedWorkingFolder() { fs::current_path(old_); }

 private:
  fs::path old_;
};

TEST(OpenSideFile, LooksBesideTheRunningExecutableNotInTheWorkingFolder) {
  const TempDir elsewhere("qm-side-cwd");
  std::ofstream(elsewhere / "ReadME.txt") << "not this one";
  const ScopedWorkingFolder working(elsewhere.path());
  std::vector<ProcessLaunch> started;
  SideFileSystem system;
  system.start = [&](const ProcessLaunch& launch) {
    started.push_back(launch);
    return true;
  };

  open_side_file(README_FILE_NAME, system);
  const std::optional<fs::path> executable = executable_path();
  ASSERT_TRUE(executable);
  EXPECT_EQ(started, std::vector{opener_of(executable->parent_path() / "ReadME.txt")});
}

// Polls `done` for up to ten seconds.
template <class Done>
bool eventually(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

#ifdef _WIN32

// Sets PATH for the life of the object.
class ScopedPath {
 public:
  explicit ScopedPath(const std::wstring& value) {
    const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    old_.resize(size);
    old_.resize(GetEnvironmentVariableW(L"PATH", old_.data(), size));
    SetEnvironmentVariableW(L"PATH", value.c_str());
  }
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;
  ~ScopedPath() { SetEnvironmentVariableW(L"PATH", old_.c_str()); }

 private:
  std::wstring old_;
};

// cmd stands in for the start command here: "mkdir" with the same quoting makes a folder whose
// name is the argument exactly as it arrived.
TEST(StartDetachedProcess, RunsTheProgramFromPathWithItsArgumentIntact) {
  const TempDir dir("qm-side-files");
  const fs::path made = dir / path_from_utf8("made by cmd \xE8\xA8\xAD\xE5\xAE\x9A & co");
  ASSERT_TRUE(start_detached_process({L"cmd", {L"/c", L"mkdir", made.native()}}));
  EXPECT_TRUE(eventually([&] { return fs::is_directory(made); }));
}

// Only PATH is searched, not this program's folder or the working folder, which the system's
// own search would try first.
TEST(StartDetachedProcess, ReportsAProgramThatIsNotOnPath) {
  const TempDir empty("qm-side-empty");
  const ScopedPath path(empty.path().native());
  EXPECT_FALSE(start_detached_process({L"cmd", {L"/c", L"exit"}}));
  EXPECT_FALSE(start_detached_process({L"no-such-program", {}}));
}

#else

// The processes whose parent is this one, from /proc.
std::vector<pid_t> children() {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid ...", where the name may hold spaces and parentheses.
    const auto name_end = line.rfind(')');
    if (name_end == std::string::npos) continue;
    char state = 0;
    long parent = 0;
    if (std::sscanf(line.c_str() + name_end + 1, " %c %ld", &state, &parent) != 2) continue;
    if (parent == ::getpid()) found.push_back(static_cast<pid_t>(std::stol(line)));
  }
  return found;
}

// Sets PATH for the life of the object.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& value) : old_(::getenv("PATH")) {
    ::setenv("PATH", value.c_str(), 1);
  }
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;
  ~ScopedPath() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

// An "xdg-open" first on PATH that writes its argument count and arguments, one a line, to a
// file beside itself, renamed into place so that it is never read half written.
class StubOpener {
 public:
  StubOpener() : path_(folder_.path().string() + ":" + ::getenv("PATH")) {
    const fs::path script = folder_ / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\n"
                             "record=\"${0%/*}/called\"\n"
                             "printf '%s\\n' \"$#\" \"$@\" > \"$record.part\"\n"
                             "mv \"$record.part\" \"$record\"\n";
    fs::permissions(script, fs::perms::owner_all);
  }

  // The lines written by the stub once it has run.
  std::optional<std::string> wait_for_call() const {
    const fs::path record = folder_ / "called";
    if (!eventually([&] { return fs::exists(record); })) return std::nullopt;
    return testing::read_bytes(record);
  }

 private:
  TempDir folder_{"qm-side-stub"};
  ScopedPath path_;
};

TEST(StartDetachedProcess, RunsTheOpenerOnPathAndLeavesNoZombie) {
  const std::optional<fs::path> executable = executable_path();
  ASSERT_TRUE(executable);
  const TempDir spaced("qm side files");
  const fs::path with_spaces = spaced / "Read ME.txt";
  struct Case {
    const char* name;
    std::function<void()> open;
    fs::path argument;
  };
  const Case cases[] = {
      {"through open_side_file", [] { open_side_file(LICENSE_FILE_NAME); },
       executable->parent_path() / "LICENSE"},
      {"a path with spaces",
       [&] { EXPECT_TRUE(start_detached_process(side_file_opener(with_spaces))); }, with_spaces},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StubOpener stub;
    c.open();
    EXPECT_EQ(stub.wait_for_call(), "1\n" + c.argument.string() + "\n");
    EXPECT_TRUE(eventually([] { return children().empty(); }));
  }
}

TEST(StartDetachedProcess, ReportsAProgramThatCannotStart) {
  const TempDir empty("qm-side-empty");
  const ScopedPath path(empty.path().string());
  EXPECT_FALSE(start_detached_process({"xdg-open", {"/tmp/x"}}));
  open_side_file(README_FILE_NAME);
  EXPECT_TRUE(children().empty());
}

TEST(StartDetachedProcess, LeavesOtherChildrenToTheirOwnParent) {
  char program[] = "true";
  char* argv[] = {program, nullptr};
  pid_t other = 0;
  ASSERT_EQ(::posix_spawnp(&other, program, nullptr, nullptr, argv, environ), 0);

  const StubOpener stub;
  open_side_file(README_FILE_NAME);
  ASSERT_TRUE(stub.wait_for_call());
  ASSERT_TRUE(eventually([&] { return children() == std::vector{other}; }));

  int status = -1;
  EXPECT_EQ(::waitpid(other, &status, 0), other);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

#endif

}  // namespace
}  // namespace qm
