#include "files/app_paths.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <system_error>

namespace qm {
namespace {

namespace fs = std::filesystem;

// The program's folder in the configuration home and in an installation's share/.
constexpr std::string_view APP_FOLDER_NAME = "quillmere";

std::optional<fs::path> absolute_path(const char* value) {
  if (value == nullptr) return std::nullopt;
  fs::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

std::optional<fs::path> executable_path() {
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error || !path.is_absolute()) return std::nullopt;
  return path;
}

std::optional<fs::path> config_home_from(const char* xdg_config_home, const char* home) {
  // The XDG base directory rules ignore a relative $XDG_CONFIG_HOME, an empty one included.
  if (auto config_home = absolute_path(xdg_config_home)) return config_home;
  if (auto home_path = absolute_path(home)) return *home_path / ".config";
  return std::nullopt;
}

SettingsPlaces settings_places() {
  SettingsPlaces places;
  if (const auto executable = executable_path()) places.executable_dir = executable->parent_path();
  places.config_home = config_home_from(::getenv("XDG_CONFIG_HOME"), ::getenv("HOME"));
  return places;
}

bool SettingsPathChecks::entry_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

bool SettingsPathChecks::folder_exists(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

bool SettingsPathChecks::folder_writable(const fs::path& folder) {
  // The effective IDs are the ones that will create the file; a plain access() checks the real
  // ones. The mount's read-only flag is asked as well, for file systems whose access check leaves
  // it out.
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return false;
  struct statvfs info {};
  return ::statvfs(folder.c_str(), &info) == 0 && (info.f_flag & ST_RDONLY) == 0;
}

std::optional<fs::path> settings_path(const SettingsPlaces& places,
                                      const SettingsPathChecks& checks) {
  const auto in_config_home = [&]() -> std::optional<fs::path> {
    if (!places.config_home) return std::nullopt;
    return *places.config_home / APP_FOLDER_NAME / SETTINGS_FILE_NAME;
  };
  if (places.executable_dir) {
    const fs::path& folder = *places.executable_dir;
    fs::path beside = folder / SETTINGS_FILE_NAME;
    if (checks.exists(beside)) return beside;
    const bool installed = folder.filename() == "bin" &&
                           checks.is_folder(folder.parent_path() / "share" / APP_FOLDER_NAME);
    if (installed) return in_config_home();
    if (checks.writable(folder)) return beside;
  }
  return in_config_home();
}

std::optional<fs::path> settings_path(const SettingsPlaces& places) {
  return settings_path(places, SettingsPathChecks{});
}

std::optional<fs::path> settings_path() { return settings_path(settings_places()); }

}  // namespace qm
