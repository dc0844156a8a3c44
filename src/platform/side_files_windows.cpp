// Starting the side files' opener on Windows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "files/files.hpp"
#include "platform/side_files.hpp"

namespace qm {
namespace {

// The command line for `launch`: the path and every argument that is empty or holds more than
// letters, digits and "/:.-_" is put in quotation marks, so the start command takes the whole
// path as the one file to open and the empty window title survives as "". Windows paths hold no
// quotation marks, so none need escaping.
std::wstring command_line(const ProcessLaunch& launch) {
  const auto plain = [](const std::wstring& text) {
    if (text.empty()) return false;
    for (const wchar_t c : text) {
      const bool safe = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
                        (c >= L'0' && c <= L'9') || c == L'/' || c == L':' || c == L'.' ||
                        c == L'-' || c == L'_';
      if (!safe) return false;
    }
    return true;
  };
  std::wstring line = launch.program;
  for (const std::wstring& argument : launch.arguments) {
    line += L' ';
    line += plain(argument) ? argument : L'"' + argument + L'"';
  }
  return line;
}

}  // namespace

ProcessLaunch side_file_opener(const std::filesystem::path& file) {
  // The round trip through UTF-8 turns an unpaired surrogate into U+FFFD.
  return {L"cmd", {L"/c", L"start", L"", path_from_utf8(path_to_utf8(file)).native()}};
}

bool start_detached_process(const ProcessLaunch& launch) {
  std::wstring line = command_line(launch);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace qm
