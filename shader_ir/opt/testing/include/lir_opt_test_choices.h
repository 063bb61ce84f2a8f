// The random choices of the optimiser's tests: read from a fuzzer's input bytes while they last, then from a
// generator seeded by those bytes (or by a seed), so that the same bytes or seed make the same choices.
#ifndef LIR_OPT_TEST_CHOICES_H
#define LIR_OPT_TEST_CHOICES_H

#include <stddef.h>
#include <stdint.h>

#include <random>
#include <vector>

#include "lir_ir.h"

namespace lir_opt_test {

class Choices {
public:
  explicit Choices(uint64_t seed) : rng_(seed) {}
  Choices(const uint8_t *data, size_t size);

  // A number below n (0 when n is 0).
  uint32_t below(uint32_t n);
  bool flag() { return below(2) != 0; }
  uint64_t bits64();

  // Lanes of the type, each at the type's width, drawn among the values where arithmetic goes wrong: for floats
  // ±0, ±inf, quiet and signalling NaNs, the smallest denormals, the largest finite values, ±1; for integers 0, 1,
  // all ones, INT_MIN, INT_MAX and shift counts at and above the width; for booleans all ones or zero; otherwise
  // random bits.
  std::vector<uint64_t> lanes(lir_type type);
  // From now on float lanes are small integers (-8 to 8, zero unsigned): sums and products of a few of them are
  // exact in any order, so reassociation cannot change them.
  void useSmallFloats(bool on) { smallFloats_ = on; }
  // From now on the generator builds swizzles, vector combines and reinterpretations often, so that they meet as
  // one another's operands.
  void favourLanes(bool on) { favourLanes_ = on; }
  bool favoursLanes() const { return favourLanes_; }
  // The same lanes as the bytes of a value of the type.
  std::vector<uint8_t> bytes(lir_type type);

private:
  uint64_t intLane(uint32_t bits);
  uint64_t floatLane(uint32_t bits);

  const uint8_t *data_ = nullptr;
  size_t size_ = 0;
  std::mt19937_64 rng_;
  bool smallFloats_ = false;
  bool favourLanes_ = false;
};

} // namespace lir_opt_test

#endif // LIR_OPT_TEST_CHOICES_H
