// Byte strings: texts of the system's code page, holding any byte, NUL included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qwk {

using Bytes = std::string;
using ByteView = std::string_view;

inline uint8_t byteAt(ByteView text, size_t index) {
    return static_cast<uint8_t>(text[index]);
}

}  // namespace qwk
