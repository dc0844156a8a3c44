// Where this process has a file mapped, as the kernel lists it in /proc/self/maps: for checks
// that a mapping exists, that memory lies within it, and that it is gone again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace qm::testing {

// One mapping, of addresses [begin, end).
struct MappedRange {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
};

// The mappings of the file at `path` in this process, by the file's real name (links resolved);
// one of a file deleted since still counts. Nothing on a system that does not list them, Windows
// included: under Wine the path reaches the Linux list, which knows no Windows names.
inline std::optional<std::vector<MappedRange>> mappings_of(const std::filesystem::path& path) {
#ifndef __linux__
  static_cast<void>(path);
  return std::nullopt;
#else
  std::ifstream maps("/proc/self/maps");
  if (!maps) return std::nullopt;
  std::error_code error;
  const std::filesystem::path real = std::filesystem::weakly_canonical(path, error);
  const std::string name = (error ? path : real).string();
  std::vector<MappedRange> ranges;
  // "begin-end perms offset device inode", then the name after some spaces.
  for (std::string line; std::getline(maps, line);) {
    if (line.ends_with(" (deleted)")) line.resize(line.size() - 10);
    if (!line.ends_with(" " + name)) continue;
    const std::size_t dash = line.find('-');
    const std::size_t space = line.find(' ');
    if (dash == std::string::npos || space == std::string::npos || space < dash) continue;
    ranges.push_back({std::stoull(line.substr(0, dash), nullptr, 16),
                      std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16)});
  }
  return ranges;
#endif
}

// Whether the `size` bytes at `data` lie within one of `ranges`.
inline bool lies_within(const std::vector<MappedRange>& ranges, const void* data,
                        std::size_t size) {
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  for (const MappedRange& range : ranges)
    if (begin >= range.begin && begin + size <= range.end) return true;
  return false;
}

}  // namespace qm::testing
