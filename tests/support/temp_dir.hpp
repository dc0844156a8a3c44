// Files for tests: a fresh temporary folder, and whole files read and written in one go.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#include <sys/stat.h>
#endif

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace qm::testing {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
 public:
#ifdef _WIN32
  // `prefix` names the folder for whoever finds one left behind. The folder inherits the access
  // list of the temporary folder; `mode` is there for the POSIX form's callers.
  explicit TempDir(std::string_view prefix = "qm-test", int /*mode*/ = 0700) {
    // The prefix is ASCII, so the wide name is the same characters.
    const std::wstring stem = std::wstring(prefix.begin(), prefix.end()) + L"-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-";
    for (unsigned attempt = 0;; ++attempt) {
      std::filesystem::path name =
          std::filesystem::temp_directory_path() / (stem + std::to_wstring(attempt));
      if (CreateDirectoryW(name.c_str(), nullptr)) {
        path_ = std::move(name);
        break;
      }
      const DWORD error = GetLastError();
      if (error != ERROR_ALREADY_EXISTS || attempt == 1000)
        throw std::system_error(static_cast<int>(error), std::system_category(),
                                "temporary folder");
    }
  }
#else
  // `prefix` names the folder for whoever finds one left behind; `mode` is set on it.
  explicit TempDir(std::string_view prefix = "qm-test", mode_t mode = 0700) {
    std::string name =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(name.data()) == nullptr || ::chmod(name.c_str(), mode) != 0)
      throw std::system_error(errno, std::generic_category(), "temporary folder");
    path_ = name;
  }
#endif
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The bytes of the file at `path`; empty when it cannot be read.
inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace qm::testing
