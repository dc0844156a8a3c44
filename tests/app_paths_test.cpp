#include "files/app_paths.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <grp.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "files/files.hpp"
#include "support/temp_dir.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32

// Set-up that fails throws, which fails the test with the system's reason.
void check_env(bool done) {
  if (!done) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                            "environment");
  }
}

using testing::TempDir;

// ---------------------------------------------------------------------------------------------
// Windows: the settings file lies beside the executable, whatever the folder holds or allows

TEST(SettingsPlaces, AreTheRunningExecutablesFolderAndNoConfigHome) {
  const auto places = settings_places();
  ASSERT_TRUE(places.executable_dir.has_value());
  EXPECT_TRUE(fs::is_regular_file(*places.executable_dir / "files_tests.exe"))
      << path_to_utf8(*places.executable_dir);
  EXPECT_EQ(places.config_home, std::nullopt);
  EXPECT_EQ(settings_path(), *places.executable_dir / "qm.dat");
}

TEST(SettingsPathChecks, FindAFolderWritableByMakingAFileThere) {
  const TempDir dir{"qm-app-paths-test"};
  testing::write_bytes(dir / "file", "{}");
  const std::pair<fs::path, bool> cases[] = {
      {dir.path(), true},
      {dir / "missing", false},
      {dir / "file", false},
  };
  for (const auto& [folder, writable] : cases) {
    EXPECT_EQ(SettingsPathChecks::folder_writable(folder), writable) << path_to_utf8(folder);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
      << "the check leaves nothing behind";
}

// Run by the test below in a copy of this program: writes where the copy keeps its settings to
// the file that QM_SETTINGS_REPORT names.
TEST(SettingsPathChild, ReportsTheSettingsFile) {
  const wchar_t* report = _wgetenv(L"QM_SETTINGS_REPORT");
  if (report == nullptr) GTEST_SKIP() << "run by LiesBesideTheExecutableWhateverItsFolderIsCalled";
  const auto path = settings_path();
  ASSERT_TRUE(path.has_value());
  testing::write_bytes(fs::path(report), path_to_utf8(*path));
}

// A folder name that the ANSI code page cannot say shows whether the executable's path was taken
// as UTF-16 all the way.
TEST(SettingsPath, LiesBesideTheExecutableWhateverItsFolderIsCalled) {
  const std::optional<fs::path> self = executable_path();
  ASSERT_TRUE(self.has_value());
  const TempDir dir{"qm-app-paths-test"};
  const fs::path folder = dir / path_from_utf8("設定 \xF0\xA0\xAE\xB7 folder");
  fs::create_directory(folder);
  fs::copy_file(*self, folder / "files_tests.exe");
  const fs::path report = dir / "report.txt";

  std::wstring command = L"\"" + (folder / "files_tests.exe").native() +
                         L"\" --gtest_filter=SettingsPathChild.ReportsTheSettingsFile";
  check_env(SetEnvironmentVariableW(L"QM_SETTINGS_REPORT", report.c_str()));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                      nullptr, &startup, &child) != FALSE;
  SetEnvironmentVariableW(L"QM_SETTINGS_REPORT", nullptr);
  ASSERT_TRUE(started);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(child.hProcess, &status);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(testing::read_bytes(report), path_to_utf8(folder / "qm.dat"));
}

#else

const fs::path CONFIG_HOME = "/home/someone/.config";
const fs::path CONFIG_FILE = CONFIG_HOME / "quillmere" / "qm.dat";

// A fresh folder under the system's temporary folder, open to everyone so that a child process
// under another account can reach what is inside; removed with everything in it.
using testing::TempDir;

void touch(const fs::path& path) { std::ofstream(path) << "{}"; }

// Sets an environment variable (unsets it for nullopt) for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    set(value);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() { set(old_); }

 private:
  const char* name_;
  std::optional<std::string> old_;

  void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
};

// What a child process reports back: its exit code, or SKIPPED when it could not set itself up.
constexpr int SKIPPED = 77;

// Runs `step` in a child process after `setup` (which returns false when the system does not
// allow it) and returns the step's exit code. For what must not touch this process: its user, its
// mount namespace.
int in_child(const std::function<bool()>& setup, const std::function<int()>& step) {
  const pid_t child = ::fork();
  if (child < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (child == 0) {
    // _exit: the child must not run the test framework's or the sanitizers' exit handlers.
    ::_exit(setup() ? step() : SKIPPED);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The rule's answers in a child, as bits: 1 when the folder counts as writable, 2 when the
// settings go beside the executable.
int answers(const fs::path& folder) {
  const auto path = settings_path(SettingsPlaces{folder, CONFIG_HOME});
  return (SettingsPathChecks::folder_writable(folder) ? 1 : 0) |
         (path == folder / "qm.dat" ? 2 : 0);
}

constexpr int WRITABLE_AND_BESIDE = 3;
constexpr int NOT_WRITABLE_AND_IN_CONFIG_HOME = 0;

// ---------------------------------------------------------------------------------------------
// The places

TEST(XdgHomes, TakeAnAbsoluteXdgVariableElseTheirFolderInHome) {
  struct Home {
    const char* name;
    std::optional<fs::path> (*from)(const char*, const char*);
    fs::path in_home;
  };
  const Home homes[] = {
      {"config", config_home_from, ".config"},
      {"state", state_home_from, fs::path(".local") / "state"},
  };
  enum class Expect { Xdg, InHome, None };
  struct Case {
    const char* xdg_home;
    const char* home;
    Expect expected;
  };
  const Case cases[] = {
      {"/xdg/home", "/home/someone", Expect::Xdg},
      {"/xdg/home", nullptr, Expect::Xdg},
      {nullptr, "/home/someone", Expect::InHome},
      {"relative/home", "/home/someone", Expect::InHome},
      {"", "/home/someone", Expect::InHome},
      {"relative/home", "relative/home", Expect::None},
      {nullptr, "", Expect::None},
      {nullptr, nullptr, Expect::None},
  };
  for (const Home& h : homes) {
    for (const auto& c : cases) {
      std::optional<fs::path> expected;
      if (c.expected == Expect::Xdg) expected = fs::path(c.xdg_home);
      if (c.expected == Expect::InHome) expected = fs::path(c.home) / h.in_home;
      EXPECT_EQ(h.from(c.xdg_home, c.home), expected)
          << h.name << ": " << (c.xdg_home ? c.xdg_home : "(unset)") << ", "
          << (c.home ? c.home : "(unset)");
    }
  }
}

TEST(RecoveryFolder, LiesInTheStateHomeFromTheEnvironment) {
  const ScopedEnv home("HOME", "/home/someone");
  {
    const ScopedEnv xdg("XDG_STATE_HOME", std::nullopt);
    EXPECT_EQ(recovery_folder(), fs::path("/home/someone/.local/state/quillmere/recovery"));
  }
  {
    const ScopedEnv xdg("XDG_STATE_HOME", "/xdg/state");
    EXPECT_EQ(recovery_folder(), fs::path("/xdg/state/quillmere/recovery"));
  }
  const ScopedEnv no_home("HOME", std::nullopt);
  const ScopedEnv xdg("XDG_STATE_HOME", "relative");
  EXPECT_EQ(recovery_folder(), std::nullopt);
}

TEST(SettingsPlaces, ComeFromTheEnvironmentAndTheRunningExecutable) {
  const ScopedEnv home("HOME", "/home/someone");
  {
    const ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(settings_places().config_home, fs::path("/home/someone/.config"));
  }
  {
    const ScopedEnv xdg("XDG_CONFIG_HOME", "relative");
    EXPECT_EQ(settings_places().config_home, fs::path("/home/someone/.config"));
  }
  {
    const ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg/config");
    EXPECT_EQ(settings_places().config_home, fs::path("/xdg/config"));
  }
  const auto places = settings_places();
  ASSERT_TRUE(places.executable_dir.has_value());
  EXPECT_TRUE(fs::is_regular_file(*places.executable_dir / "files_tests"))
      << places.executable_dir->string();
}

// ---------------------------------------------------------------------------------------------
// The rule, on real folders

TEST(SettingsPath, PrefersAFileBesideTheExecutable) {
  const TempDir prefix{"qm-app-paths-test", 0755};
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "share" / "quillmere");
  // Even an installed program keeps a copy that was put beside it; a dangling link counts, as
  // saving creates the file it names.
  touch(prefix / "bin" / "qm.dat");
  EXPECT_EQ(settings_path({prefix / "bin", CONFIG_HOME}), prefix / "bin" / "qm.dat");
  fs::remove(prefix / "bin" / "qm.dat");
  fs::create_symlink(prefix / "elsewhere.dat", prefix / "bin" / "qm.dat");
  EXPECT_EQ(settings_path({prefix / "bin", CONFIG_HOME}), prefix / "bin" / "qm.dat");
  EXPECT_EQ(settings_path({prefix / "bin", std::nullopt}), prefix / "bin" / "qm.dat");
}

TEST(SettingsPath, PutsAnInstalledProgramsFileInTheConfigHome) {
  const TempDir prefix{"qm-app-paths-test", 0755};
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "share" / "quillmere");
  EXPECT_EQ(settings_path({prefix / "bin", CONFIG_HOME}), CONFIG_FILE);
  // Never into the installation, even where it is writable.
  EXPECT_EQ(settings_path({prefix / "bin", std::nullopt}), std::nullopt);
}

TEST(SettingsPath, KeepsTheFileBesideAWritableProgramThatIsNotInstalled) {
  const TempDir dir{"qm-app-paths-test", 0755};
  fs::create_directories(dir / "build" / "bin");
  fs::create_directories(dir / "build" / "share");
  fs::create_directories(dir / "tools");
  fs::create_directories(dir / "share" / "quillmere");
  touch(dir / "build" / "share" / "quillmere");
  const fs::path folders[] = {
      dir / "build",          // no bin/
      dir / "build" / "bin",  // share/quillmere is a file, not a folder
      dir / "tools",          // share/quillmere beside a folder not named bin
  };
  for (const auto& folder : folders) {
    EXPECT_EQ(settings_path({folder, CONFIG_HOME}), folder / "qm.dat") << folder;
    EXPECT_EQ(settings_path({folder, std::nullopt}), folder / "qm.dat") << folder;
  }
}

TEST(SettingsPath, UsesTheConfigHomeWithoutAnExecutableFolder) {
  EXPECT_EQ(settings_path({std::nullopt, CONFIG_HOME}), CONFIG_FILE);
  EXPECT_EQ(settings_path({std::nullopt, std::nullopt}), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Folders that are not writable

TEST(SettingsPath, MovesToTheConfigHomeWhereTheFolderIsNotWritable) {
  const TempDir dir{"qm-app-paths-test", 0755};
  SettingsPathChecks checks;
  checks.writable = [](const fs::path&) { return false; };
  EXPECT_EQ(settings_path({dir.path(), CONFIG_HOME}, checks), CONFIG_FILE);
  EXPECT_EQ(settings_path({dir.path(), std::nullopt}, checks), std::nullopt);
  // A file already there is still used: it can be read, and it may be writable itself.
  touch(dir / "qm.dat");
  EXPECT_EQ(settings_path({dir.path(), CONFIG_HOME}, checks), dir / "qm.dat");
}

TEST(SettingsPath, SeesAFolderThisUserMayNotWrite) {
  const TempDir dir{"qm-app-paths-test", 0755};
  fs::create_directory(dir / "open");
  fs::create_directory(dir / "closed");
  fs::permissions(dir / "open", fs::perms::all);
  fs::permissions(dir / "closed", fs::perms::all & ~fs::perms::owner_write &
                                      ~fs::perms::group_write & ~fs::perms::others_write);
  // Root passes every permission check, so the check runs as nobody:nogroup.
  const auto as_nobody = [] {
    return ::getuid() != 0 ||
           (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0);
  };
  const int closed = in_child(as_nobody, [&] { return answers(dir / "closed"); });
  if (closed == SKIPPED) GTEST_SKIP() << "cannot run as another user";
  EXPECT_EQ(closed, NOT_WRITABLE_AND_IN_CONFIG_HOME);
  EXPECT_EQ(in_child(as_nobody, [&] { return answers(dir / "open"); }), WRITABLE_AND_BESIDE);
}

TEST(SettingsPath, SeesAReadOnlyMountEvenAsRoot) {
  const TempDir dir{"qm-app-paths-test", 0755};
  fs::create_directory(dir / "mount");
  // In a mount namespace of the child's own, so that nothing outlives it.
  const auto read_only_mount = [&] {
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", (dir / "mount").c_str(), "tmpfs", MS_RDONLY, nullptr) == 0;
  };
  const int answer = in_child(read_only_mount, [&] { return answers(dir / "mount"); });
  if (answer == SKIPPED) GTEST_SKIP() << "cannot mount a file system here (needs CAP_SYS_ADMIN)";
  EXPECT_EQ(answer, NOT_WRITABLE_AND_IN_CONFIG_HOME);
  EXPECT_EQ(answers(dir / "mount"), WRITABLE_AND_BESIDE) << "the mount stayed in the child";
}

#endif

}  // namespace
}  // namespace qm
