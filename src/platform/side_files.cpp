#include "platform/side_files.hpp"

#include <system_error>

#include "files/files.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;

// The program's folder in an installation's share/, where packaging puts the side files.
constexpr std::string_view DATA_FOLDER_NAME = "quillmere";

}  // namespace

bool side_file_exists(const fs::path& path) {
  // The error_code overload does not throw: a path that cannot be checked counts as absent.
  std::error_code error;
  return fs::exists(path, error);
}

fs::path side_file_path(std::string_view file_name, const fs::path& executable_dir,
                        const std::function<bool(const fs::path&)>& exists) {
  const fs::path name = path_from_utf8(file_name);
  fs::path beside = executable_dir / name;
  if (exists(beside)) return beside;
  // For an executable in /usr/bin, this gives /usr/share/quillmere/<file_name>.
  fs::path installed = executable_dir.parent_path() / "share" / DATA_FOLDER_NAME / name;
  if (exists(installed)) return installed;
  return beside;
}

void open_side_file(std::string_view file_name, const SideFileSystem& system) {
  const std::optional<fs::path> executable = system.executable_path();
  // An executable path such as "quillmere" alone has no folder to look from.
  if (!executable || !executable->has_parent_path()) return;
  system.start(
      side_file_opener(side_file_path(file_name, executable->parent_path(), system.exists)));
}

void open_side_file(std::string_view file_name) { open_side_file(file_name, SideFileSystem{}); }

}  // namespace qm
