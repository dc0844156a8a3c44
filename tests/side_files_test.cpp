#include "platform/side_files.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

extern char** environ;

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

ProcessLaunch opener_of(const fs::path& file) { return {"xdg-open", {file.native()}}; }

struct LookupCase {
  const char* name;
  std::optional<fs::path> executable;
  std::set<fs::path> files;
  std::string_view file_name;
  std::optional<fs::path> opened;
};

TEST(OpenSideFile, StartsTheOpenerWithTheOneFileItFinds) {
  const LookupCase cases[] = {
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
  for (const auto& c : cases) {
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

}  // namespace
}  // namespace qm
