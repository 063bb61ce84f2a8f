/*
 * Every choice here comes down to below, which takes bytes from the front of the input and turns
 * to the generator once none are left. The lane functions build on it: lanes picks a routine by
 * the type's kind and cuts the result to the lane's width, and bytes packs those lanes. Draws
 * share one stream, so an extra or reordered draw changes what all later choices get from the same
 * input.
 */
#include "lir_opt_test_choices.h"

#include <string.h>

namespace lir_opt_test {

namespace {

uint64_t seedOf(const uint8_t *data, size_t size) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; ++i)
    h = (h ^ data[i]) * 0x100000001b3ull;
  return h;
}

} // namespace

Choices::Choices(const uint8_t *data, size_t size) : data_(data), size_(size), rng_(seedOf(data, size)) {}

uint32_t Choices::below(uint32_t n) {
  // A range with a single outcome uses up no input.
  if (n <= 1)
    return 0;
  if (size_) {
    // As many input bytes as the range needs.
    uint64_t v = 0;
    // For n = 256 one byte is read, for n = 257 two. The 64-bit span can reach 2^32, so the loop
    // ends for any n. Input that runs out midway leaves a value of fewer bytes.
    for (uint64_t span = 1; span < n && size_; span <<= 8, ++data_, --size_)
      v = v << 8 | *data_;
    return uint32_t(v % n);
  }
  return uint32_t(rng_() % n);
}

uint64_t Choices::bits64() {
  uint64_t v = 0;
  for (int i = 0; i < 4; ++i)
    v = v << 16 | below(0x10000);
  return v;
}

uint64_t Choices::intLane(uint32_t bits) {
  switch (below(10)) {
  case 0:
    return 0;
  case 1:
    return 1;
  case 2:
    return ~0ull;
  case 3:
    return 1ull << (bits - 1); // INT_MIN
  case 4:
    return (1ull << (bits - 1)) - 1; // INT_MAX
  case 5:
    // For 8 bits: 7, 8 or 9.
    return bits + below(3) - 1; // a shift count near the width
  case 6:
    return below(8);
  default:
    return bits64();
  }
}

uint64_t Choices::floatLane(uint32_t bits) {
  uint32_t mantissa = bits == 16 ? 10 : bits == 32 ? 23 : 52, exponent = bits - 1 - mantissa;
  if (smallFloats_) {
    int value = int(below(17)) - 8;
    // Zero leaves early because __builtin_clz is undefined for it.
    if (value == 0)
      return 0;
    uint32_t magnitude = uint32_t(value < 0 ? -value : value), top = 31 - uint32_t(__builtin_clz(magnitude));
    uint64_t bias = (uint64_t{1} << (exponent - 1)) - 1;
    // Drops the leading one bit: for -6 at 32 bits, top is 2, the exponent field 129 and the
    // fraction 0x400000, giving 0xc0c00000.
    uint64_t fraction = (uint64_t(magnitude) << mantissa >> top) & ((uint64_t{1} << mantissa) - 1);
    return (value < 0 ? uint64_t{1} << (bits - 1) : 0) | (bias + top) << mantissa | fraction;
  }
  uint64_t sign = flag() ? 1ull << (bits - 1) : 0, inf = ((1ull << exponent) - 1) << mantissa;
  uint64_t one = ((1ull << (exponent - 1)) - 1) << mantissa;
  switch (below(12)) {
  case 0:
    return sign; // ±0
  case 1:
    return sign | inf; // ±inf
  case 2:
    return sign | inf | 1ull << (mantissa - 1); // quiet NaN
  case 3:
    // The added 1 keeps the mantissa nonzero, which would otherwise mean infinity.
    return sign | inf | (1 + below(7)); // signalling NaN
  case 4:
    return sign | (1 + below(3)); // the smallest denormals
  case 5:
    return sign | (inf - 1); // the largest finite value
  case 6:
    return sign | one; // ±1
  case 7:
    return sign | (one + (uint64_t(below(64)) << (mantissa - 6))); // [1, 2) on a coarse grid
  case 8:
    return sign | (one + (uint64_t(below(8)) << mantissa) + below(4)); // small powers of two and neighbours
  default:
    return bits64();
  }
}

std::vector<uint64_t> Choices::lanes(lir_type type) {
  uint32_t bits = 8 * lir_width_class_bytes(lir_type_width_class(type));
  uint64_t mask = bits == 64 ? ~0ull : (1ull << bits) - 1;
  std::vector<uint64_t> out(lir_type_count(type));
  for (uint64_t &lane : out) {
    if (lir_type_get_kind(type) == lir_kind_bool)
      lane = flag() ? mask : 0;
    else if (lir_type_get_kind(type) == lir_kind_float && bits >= 16)
      lane = floatLane(bits) & mask;
    else
      lane = intLane(bits) & mask;
  }
  return out;
}

std::vector<uint8_t> Choices::bytes(lir_type type) {
  uint32_t size = lir_width_class_bytes(lir_type_width_class(type));
  std::vector<uint64_t> l = lanes(type);
  std::vector<uint8_t> out(l.size() * size);
  // Copies each lane's low bytes on a little-endian host.
  for (size_t i = 0; i < l.size(); ++i)
    memcpy(out.data() + i * size, &l[i], size);
  return out;
}

} // namespace lir_opt_test
