// One step of the 64-bit multiply–rotate hash that tells one frame's drawing from another's. Not
// for anything an adversary chooses.
#pragma once

#include <bit>
#include <cstdint>

namespace qm {

inline std::uint64_t hash_mix(std::uint64_t h, std::uint64_t value) {
  h ^= value * 0x9E3779B97F4A7C15ULL;
  return std::rotl(h, 29) * 0xBF58476D1CE4E5B9ULL;
}

}  // namespace qm
