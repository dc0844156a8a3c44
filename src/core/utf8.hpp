// UTF-8 checks and repairs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qm {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Number of leading bytes of `bytes` that form well-formed UTF-8.
std::size_t valid_utf8_prefix(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD (one per maximal subpart).
std::string to_valid_utf8(std::string_view bytes);

}  // namespace qm
