// The side files that the Help and licence menus open with the desktop's application:
// "ReadME.txt" and "LICENSE", beside the executable or in an installation's data folder.
// side_files.cpp holds the lookup; one source file per system starts the opener.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/app_paths.hpp"

namespace qm {

inline constexpr std::string_view README_FILE_NAME = "ReadME.txt";
inline constexpr std::string_view LICENSE_FILE_NAME = "LICENSE";

// A program to start and its arguments, each one argument whatever it holds, in the system's own
// encoding (bytes on POSIX systems, UTF-16 on Windows). A program without a folder is looked up
// on PATH.
struct ProcessLaunch {
  std::filesystem::path::string_type program;
  std::vector<std::filesystem::path::string_type> arguments;

  friend bool operator==(const ProcessLaunch&, const ProcessLaunch&) = default;
};

// Whether there is a file (or a folder) at the path, links followed.
bool side_file_exists(const std::filesystem::path& path);

// The side file `file_name` (UTF-8) of an executable in `executable_dir`, by the first rule that
// applies:
// 1. beside the executable, when `exists` says it is there: a build folder or an unpacked copy;
// 2. <executable_dir>/../share/quillmere/<file_name>, when it is there: an installed program,
//    with its executable in <prefix>/bin;
// 3. beside the executable all the same, leaving a missing file to the opener to report.
std::filesystem::path side_file_path(
    std::string_view file_name, const std::filesystem::path& executable_dir,
    const std::function<bool(const std::filesystem::path&)>& exists = side_file_exists);

// The command that opens `file` with the application the desktop associates with it:
// "xdg-open" with the path as its one argument on POSIX systems; on Windows "cmd" with the
// arguments "/c", "start", "" (the window title) and the path, with U+FFFD for what a Windows
// path cannot say as text.
ProcessLaunch side_file_opener(const std::filesystem::path& file);

#ifdef _WIN32
// The command line that starts `launch` on Windows: the program, then each argument after a
// space, in quotation marks unless it is a switch or a word, letters and digits after at most one
// "/" ("/c", "start"). So the empty window title of the start command reads "", and a path is
// always one quoted argument. Windows names hold no quotation marks, so none need escaping.
std::wstring windows_command_line(const ProcessLaunch& launch);
#endif

// Starts `launch` directly, with no shell between, inheriting this process's working folder,
// environment and standard streams, and returns whether it started. Never waits for it: on POSIX
// systems a thread of its own waits for exactly that child, so that it leaves no zombie and no
// other child of the process is ever reaped, and the child starts with no signal blocked and
// every signal at its default action; on Windows it starts with no creation flags through
// windows_command_line, the program's folder and the working folder are not searched, and its
// handles are closed at once.
bool start_detached_process(const ProcessLaunch& launch);

// What open_side_file asks of the system. By default the real system answers.
struct SideFileSystem {
  std::function<std::optional<std::filesystem::path>()> executable_path = qm::executable_path;
  std::function<bool(const std::filesystem::path&)> exists = side_file_exists;
  std::function<bool(const ProcessLaunch&)> start = start_detached_process;
};

// Opens the side file `file_name` (README_FILE_NAME or LICENSE_FILE_NAME): starts
// side_file_opener(side_file_path(...)) for the running executable's folder and returns at once.
// Does nothing when the executable's path or its folder is unknown; every failure is silent.
void open_side_file(std::string_view file_name, const SideFileSystem& system);
void open_side_file(std::string_view file_name);

}  // namespace qm
