// Starting the side files' opener on Windows.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <optional>
#include <string>

#include "files/files.hpp"
#include "platform/side_files.hpp"

namespace qm {
namespace {

// Whether `argument` is a switch or a word ("/c", "start"), which goes on the command line bare.
bool is_bare_word(const std::wstring& argument) {
  const std::size_t start = argument.starts_with(L'/') ? 1 : 0;
  if (argument.size() == start) return false;
  for (std::size_t i = start; i < argument.size(); ++i) {
    const wchar_t c = argument[i];
    const bool alphanumeric =
        (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
    if (!alphanumeric) return false;
  }
  return true;
}

// The file that starts for `program`: one named without a folder is sought in the folders of
// PATH alone. CreateProcessW would look in this program's folder and the working folder first,
// where a stray cmd.exe could stand. Nothing when there is none.
std::optional<std::wstring> program_file(const std::wstring& program) {
  if (program.find_first_of(L"\\/:") != std::wstring::npos) return program;
  const DWORD path_size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (path_size == 0) return std::nullopt;
  std::wstring path(path_size, L'\0');
  const DWORD path_length = GetEnvironmentVariableW(L"PATH", path.data(), path_size);
  if (path_length == 0 || path_length >= path_size) return std::nullopt;
  path.resize(path_length);
  const DWORD size = SearchPathW(path.c_str(), program.c_str(), L".exe", 0, nullptr, nullptr);
  if (size == 0) return std::nullopt;
  std::wstring file(size, L'\0');
  const DWORD length =
      SearchPathW(path.c_str(), program.c_str(), L".exe", size, file.data(), nullptr);
  if (length == 0 || length >= size) return std::nullopt;
  file.resize(length);
  return file;
}

}  // namespace

std::wstring windows_command_line(const ProcessLaunch& launch) {
  std::wstring line = launch.program;
  for (const std::wstring& argument : launch.arguments) {
    line += L' ';
    line += is_bare_word(argument) ? argument : L'"' + argument + L'"';
  }
  return line;
}

ProcessLaunch side_file_opener(const std::filesystem::path& file) {
  // The round trip through UTF-8 turns an unpaired surrogate into U+FFFD.
  return {L"cmd", {L"/c", L"start", L"", path_from_utf8(path_to_utf8(file)).native()}};
}

bool start_detached_process(const ProcessLaunch& launch) {
  const std::optional<std::wstring> program = program_file(launch.program);
  if (!program) return false;
  std::wstring line = windows_command_line(launch);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // No creation flags: a console program such as cmd shows its console window. No handles are
  // passed on, and the working folder and environment are this process's own.
  if (!CreateProcessW(program->c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return false;
  }
  // Never waited for.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace qm
