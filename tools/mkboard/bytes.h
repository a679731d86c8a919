// Little-endian byte writing shared by the writers of mkboard.
#ifndef KORLEX_TOOLS_MKBOARD_BYTES_H_
#define KORLEX_TOOLS_MKBOARD_BYTES_H_

#include <cstdint>
#include <string>

namespace mkboard {

inline void PutLe16(unsigned char* at, uint16_t value) {
  at[0] = static_cast<unsigned char>(value & 0xFF);
  at[1] = static_cast<unsigned char>(value >> 8);
}

inline void PutLe32(unsigned char* at, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  at[0] = static_cast<unsigned char>(v & 0xFF);
  at[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
  at[2] = static_cast<unsigned char>((v >> 16) & 0xFF);
  at[3] = static_cast<unsigned char>(v >> 24);
}

// Writes text as a counted string (length byte, then the characters) of the
// given capacity at `at`; a longer text is cut to the capacity.
inline void PutCounted(unsigned char* at, const std::string& text,
                       size_t capacity) {
  const size_t n = text.size() < capacity ? text.size() : capacity;
  at[0] = static_cast<unsigned char>(n);
  for (size_t i = 0; i < n; ++i)
    at[1 + i] = static_cast<unsigned char>(text[i]);
}

}  // namespace mkboard

#endif  // KORLEX_TOOLS_MKBOARD_BYTES_H_
