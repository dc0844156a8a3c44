// The program's places on Windows: the executable's file name as the system loaded it, no
// configuration home, and a folder's writability found by trying.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "files/app_paths.hpp"
#include "files/files.hpp"

namespace qm {

namespace fs = std::filesystem;

std::optional<fs::path> executable_path() {
  // Names are at most 32767 UTF-16 units long; the call cuts a longer one to the buffer's size.
  constexpr std::size_t LONGEST = 32768;
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return std::nullopt;
    if (length < name.size()) {
      name.resize(length);
      break;
    }
    if (name.size() >= LONGEST) return std::nullopt;
    name.resize(2 * name.size());
  }
  fs::path path(std::move(name));
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

SettingsPlaces settings_places() {
  SettingsPlaces places;
  if (const auto executable = executable_path()) places.executable_dir = executable->parent_path();
  return places;
}

bool SettingsPathChecks::folder_writable(const fs::path& folder) {
  // The access list, the read-only medium and the folder's own attributes all have their say only
  // when a file is made; this one is gone again when its handle closes.
  const fs::path probe =
      folder / (L".qm-write-check-" + std::to_wstring(GetCurrentProcessId()) + L".tmp");
  const HANDLE file = CreateFileW(
      probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

std::optional<fs::path> settings_path() {
  const auto executable = executable_path();
  if (!executable || !executable->has_parent_path()) return std::nullopt;
  return executable->parent_path() / path_from_utf8(SETTINGS_FILE_NAME);
}

std::optional<fs::path> recovery_folder() {
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  if (local == nullptr || *local == L'\0') return std::nullopt;
  fs::path folder(local);
  if (!folder.is_absolute()) return std::nullopt;
  return folder / L"Quillmere" / L"recovery";
}

}  // namespace qm
