/*
 * Decides where the settings file goes and finds the XDG configuration and state homes, from
 * values the caller gathers, so the rule can be run against made-up places and checks. The XDG
 * helpers keep only absolute environment values. settings_path looks at the executable's folder
 * first and falls back to the configuration home.
 */
#include "files/app_paths.hpp"

#include <system_error>

#include "files/files.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;

// The program's folder in the configuration home and in an installation's share/.
constexpr std::string_view APP_FOLDER_NAME = "quillmere";

// Unset and relative values, an empty one included, give nothing.
std::optional<fs::path> absolute_path(const char* value) {
  if (value == nullptr) return std::nullopt;
  fs::path path = path_from_utf8(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// An XDG base folder: the variable's value, or `in_home` under the home folder. The XDG base
// directory rules ignore a relative value, an empty one included.
std::optional<fs::path> xdg_home_from(const char* xdg_value, const char* home,
                                      const fs::path& in_home) {
  // The XDG value wins whenever it is absolute; HOME is used only when it is unset or relative.
  // XDG_CONFIG_HOME="cfg" with HOME="/home/u" gives /home/u/.config.
  if (auto xdg_home = absolute_path(xdg_value)) return xdg_home;
  if (auto home_path = absolute_path(home)) return *home_path / in_home;
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> config_home_from(const char* xdg_config_home, const char* home) {
  return xdg_home_from(xdg_config_home, home, ".config");
}

std::optional<fs::path> state_home_from(const char* xdg_state_home, const char* home) {
  return xdg_home_from(xdg_state_home, home, fs::path(".local") / "state");
}

bool SettingsPathChecks::entry_exists(const fs::path& path) {
  std::error_code error;
  // symlink_status looks at the link itself, so a dangling link counts; an error leaves a
  // not-found status and reads as no entry.
  return fs::exists(fs::symlink_status(path, error));
}

bool SettingsPathChecks::folder_exists(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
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
    // An executable in /usr/bin, with /usr/share/quillmere a folder, counts as installed: a
    // missing qm.dat then goes to the config home, never into /usr/bin.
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

}  // namespace qm
