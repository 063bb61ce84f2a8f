/* Lane formats and packed lanes: what the interpreter's evaluators and the constant folders both read and write. A
 * value's lanes lie in lane order, each little-endian at its lane width. */
#ifndef LIR_LANES_H
#define LIR_LANES_H

#include <stdint.h>
#include <string.h>

#include "lir_type.h"

/* A value never has more than 16 lanes of at most 8 bytes. */
#define LIR_MAX_LANES 16u
#define LIR_MAX_VALUE_BYTES (LIR_MAX_LANES * 8u)

/* The lane format of a type: width class, lane count and bytes per lane. */
struct lir_lanes {
  uint32_t width;
  uint32_t count;
  uint32_t bytes;
  uint32_t bits() const { return bytes * 8; }
  uint32_t total() const { return count * bytes; }
};

inline lir_lanes lir_lanes_of(lir_type type) {
  uint32_t width = lir_type_width_class(type);
  return {width, lir_type_count(type), lir_width_class_bytes(width)};
}

/* Lane i of a packed buffer, zero-extended to 64 bits. */
inline uint64_t lir_lane_load(const uint8_t *buffer, uint32_t lane_bytes, uint32_t i) {
  uint64_t value = 0;
  memcpy(&value, buffer + i * lane_bytes, lane_bytes);
  return value;
}

inline void lir_lane_store(uint8_t *buffer, uint32_t lane_bytes, uint32_t i, uint64_t value) {
  memcpy(buffer + i * lane_bytes, &value, lane_bytes);
}

/* The low `bits` bits set. */
inline uint64_t lir_lane_mask(uint32_t bits) { return bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1; }

/* The two's-complement value of the low `bits` bits. */
inline int64_t lir_lane_sign_extend(uint64_t value, uint32_t bits) {
  uint32_t shift = 64 - bits;
  return static_cast<int64_t>(value << shift) >> shift;
}

/* Whether a float lane of width class 1, 2 or 3 is a NaN: its bits without the sign above the infinity's. */
inline bool lir_lane_is_nan(uint32_t width, uint64_t x) {
  switch (width) {
  case lir_width_16:
    return (x & 0x7fffu) > 0x7c00u;
  case lir_width_32:
    return (x & 0x7fffffffu) > 0x7f800000u;
  default:
    return (x & 0x7fffffffffffffffull) > 0x7ff0000000000000ull;
  }
}

#endif /* LIR_LANES_H */
