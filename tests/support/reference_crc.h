// The CRC-16 computed one bit at a time, straight from the polynomial
// (0x1021, most significant bit first): the reference the kernels and the
// whole runs are checked against. Header-only, so that the standalone
// cross-built kernel checker can use it too.
#ifndef VELT_TESTS_SUPPORT_REFERENCE_CRC_H_
#define VELT_TESTS_SUPPORT_REFERENCE_CRC_H_

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace velt::testing {

inline std::uint16_t BitwiseCrc(std::uint16_t crc, const std::uint8_t* data, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= static_cast<std::uint16_t>(data[i] << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
  }
  return crc;
}

inline std::uint16_t BitwiseCrc(std::uint16_t crc, std::string_view bytes) {
  return BitwiseCrc(crc, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// n bytes from a generator in a fixed state, the same on every run.
inline std::vector<std::uint8_t> RandomBytes(std::size_t n, std::uint32_t state) {
  std::mt19937 generator(state);
  std::vector<std::uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
  return bytes;
}

// The same as a string of n characters.
inline std::string RandomText(std::size_t n, std::uint32_t state) {
  std::vector<std::uint8_t> bytes = RandomBytes(n, state);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace velt::testing

#endif  // VELT_TESTS_SUPPORT_REFERENCE_CRC_H_
