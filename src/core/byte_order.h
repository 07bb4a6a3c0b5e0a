// byte_order.h: reading and writing fixed-size integers in a byte buffer in a set byte order,
// whatever the host's order and the buffer's alignment. The game files and packs are
// little-endian throughout; the script key is kept most significant byte first.
// At -O2, GCC and Clang turn each load and store into a single move (plus a byte swap for the
// big-endian form), so these are fit for the evaluator's and the loader's inner loops.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

// ---- Little-endian loads and stores --------------------------------------------------------

constexpr uint16_t LoadLe16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

constexpr uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr uint64_t LoadLe64(const uint8_t* p) {
  return uint64_t(LoadLe32(p)) | uint64_t(LoadLe32(p + 4)) << 32;
}

constexpr void StoreLe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

constexpr void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

constexpr void StoreLe64(uint8_t* p, uint64_t v) {
  StoreLe32(p, uint32_t(v));
  StoreLe32(p + 4, uint32_t(v >> 32));
}

// Any plain value of 1, 2, 4 or 8 bytes (integers of either sign, float, double), with its bits
// in little-endian order: LoadLe<double>(p), StoreLe(p, int16_t(x)).
template <typename T>
constexpr T LoadLe(const uint8_t* p) {
  static_assert(std::is_trivially_copyable_v<T>, "LoadLe reads plain values only");
  if constexpr (sizeof(T) == 1) return std::bit_cast<T>(p[0]);
  else if constexpr (sizeof(T) == 2) return std::bit_cast<T>(LoadLe16(p));
  else if constexpr (sizeof(T) == 4) return std::bit_cast<T>(LoadLe32(p));
  else if constexpr (sizeof(T) == 8) return std::bit_cast<T>(LoadLe64(p));
  else static_assert(sizeof(T) == 0, "LoadLe reads 1, 2, 4 or 8 bytes");
}

template <typename T>
constexpr void StoreLe(uint8_t* p, T value) {
  static_assert(std::is_trivially_copyable_v<T>, "StoreLe writes plain values only");
  if constexpr (sizeof(T) == 1) p[0] = std::bit_cast<uint8_t>(value);
  else if constexpr (sizeof(T) == 2) StoreLe16(p, std::bit_cast<uint16_t>(value));
  else if constexpr (sizeof(T) == 4) StoreLe32(p, std::bit_cast<uint32_t>(value));
  else if constexpr (sizeof(T) == 8) StoreLe64(p, std::bit_cast<uint64_t>(value));
  else static_assert(sizeof(T) == 0, "StoreLe writes 1, 2, 4 or 8 bytes");
}

// ---- Little-endian appends to a growing buffer ---------------------------------------------

namespace byte_order_detail {
template <typename Buffer, typename U>
inline void AppendLe(Buffer* out, U v) {
  using Byte = typename Buffer::value_type;
  for (size_t i = 0; i < sizeof v; ++i) out->push_back(Byte(uint8_t(v >> (8 * i))));
}
}  // namespace byte_order_detail

inline void AppendLe16(std::vector<uint8_t>* out, uint16_t v) { byte_order_detail::AppendLe(out, v); }
inline void AppendLe32(std::vector<uint8_t>* out, uint32_t v) { byte_order_detail::AppendLe(out, v); }
inline void AppendLe64(std::vector<uint8_t>* out, uint64_t v) { byte_order_detail::AppendLe(out, v); }
inline void AppendLe16(std::string* out, uint16_t v) { byte_order_detail::AppendLe(out, v); }
inline void AppendLe32(std::string* out, uint32_t v) { byte_order_detail::AppendLe(out, v); }
inline void AppendLe64(std::string* out, uint64_t v) { byte_order_detail::AppendLe(out, v); }

// ---- Big-endian (most significant byte first) ----------------------------------------------

constexpr void StoreBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
