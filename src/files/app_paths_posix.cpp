// The program's places on POSIX systems: the executable from /proc, the XDG configuration and
// state homes, and the effective user's right to write a folder.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <system_error>

#include "files/app_paths.hpp"

namespace qm {

namespace fs = std::filesystem;

std::optional<fs::path> executable_path() {
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error || !path.is_absolute()) return std::nullopt;
  return path;
}

SettingsPlaces settings_places() {
  SettingsPlaces places;
  if (const auto executable = executable_path()) places.executable_dir = executable->parent_path();
  places.config_home = config_home_from(::getenv("XDG_CONFIG_HOME"), ::getenv("HOME"));
  return places;
}

bool SettingsPathChecks::folder_writable(const fs::path& folder) {
  // The effective IDs are the ones that will create the file; a plain access() checks the real
  // ones. The mount's read-only flag is asked as well, for file systems whose access check leaves
  // it out.
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return false;
  struct statvfs info {};
  return ::statvfs(folder.c_str(), &info) == 0 && (info.f_flag & ST_RDONLY) == 0;
}

std::optional<fs::path> settings_path() { return settings_path(settings_places()); }

std::optional<fs::path> recovery_folder() {
  auto state_home = state_home_from(::getenv("XDG_STATE_HOME"), ::getenv("HOME"));
  if (!state_home) return std::nullopt;
  return *state_home / "quillmere" / "recovery";
}

}  // namespace qm
