// Where the program keeps its settings file, "qm.dat": beside the executable for a portable copy
// or a build, in the user's configuration folder for an installed program; on Windows always
// beside the executable. Also where it keeps the recovery copies of unsaved work. app_paths.cpp holds the rule, app_paths_posix.cpp and
// app_paths_windows.cpp what each system answers.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace qm {

// The settings file's name, beside the executable or in the configuration folder "quillmere".
inline constexpr std::string_view SETTINGS_FILE_NAME = "qm.dat";

// The running program's executable as the system names it (/proc/self/exe on Linux, links
// resolved; the module's file name on Windows, as long as it is); nothing where the system does
// not say.
std::optional<std::filesystem::path> executable_path();

// What the settings location depends on, gathered from the system, so the rule can be tested.
struct SettingsPlaces {
  // The executable's folder.
  std::optional<std::filesystem::path> executable_dir;
  // $XDG_CONFIG_HOME, or $HOME/.config; only an absolute path counts for either variable. None
  // on Windows.
  std::optional<std::filesystem::path> config_home;
};

// The configuration folder from the values of $XDG_CONFIG_HOME and $HOME (null when unset): the
// first when it is an absolute path, else the second's ".config" when that is an absolute path.
std::optional<std::filesystem::path> config_home_from(const char* xdg_config_home,
                                                      const char* home);

// The state folder from the values of $XDG_STATE_HOME and $HOME (null when unset), by the rule of
// config_home_from: the first when absolute, else the second's ".local/state".
std::optional<std::filesystem::path> state_home_from(const char* xdg_state_home, const char* home);

// The folder of the recovery copies of unsaved work: <state home>/quillmere/recovery on POSIX
// systems, %LOCALAPPDATA%\Quillmere\recovery on Windows; nothing when the system names no such
// home. Not created here.
std::optional<std::filesystem::path> recovery_folder();

// The places from the real system.
SettingsPlaces settings_places();

// The questions about the file system the rule asks. By default the real system answers them.
struct SettingsPathChecks {
  // Whether there is an entry of any kind at the path; a dangling link counts, since saving
  // creates the file it names.
  std::function<bool(const std::filesystem::path&)> exists = entry_exists;
  // Whether the path is a folder, links followed.
  std::function<bool(const std::filesystem::path&)> is_folder = folder_exists;
  // Whether this process may create files in the folder: its effective user and groups may write
  // and search it, and it is not on a read-only file system. Root passes the permission part.
  // On Windows, whether a file can be made there and is gone again at once.
  std::function<bool(const std::filesystem::path&)> writable = folder_writable;

  static bool entry_exists(const std::filesystem::path& path);
  static bool folder_exists(const std::filesystem::path& path);
  static bool folder_writable(const std::filesystem::path& folder);
};

// The settings file, by the first rule that applies:
// 1. "qm.dat" beside the executable when it exists: a portable copy keeps its settings with it.
// 2. An installed program uses <config_home>/quillmere/qm.dat, or has none without a config home
//    (it never writes into the installation). It counts as installed when the executable's folder
//    is <prefix>/bin and <prefix>/share/quillmere is a folder.
// 3. "qm.dat" beside the executable when its folder is writable (a build, an unpacked copy).
// 4. <config_home>/quillmere/qm.dat.
// 5. Nothing: no executable folder and no config home, or only an executable folder that is not
//    writable, where a file could be neither found nor made.
std::optional<std::filesystem::path> settings_path(const SettingsPlaces& places,
                                                   const SettingsPathChecks& checks);
std::optional<std::filesystem::path> settings_path(const SettingsPlaces& places);

// settings_path(settings_places()) on POSIX systems. On Windows "qm.dat" in the executable's folder
// whatever it holds and allows, since a Windows program keeps its settings beside itself (a failed
// write goes unreported); nothing when the executable's path is unknown or has no folder.
std::optional<std::filesystem::path> settings_path();

}  // namespace qm
