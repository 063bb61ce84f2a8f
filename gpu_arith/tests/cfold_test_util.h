// Shared pieces of the arithmetic model's tests: the sweep size, a deterministic generator of operands that
// reach the interesting corners of each format, and the NaN rules written out a second time, independently of
// the library, for results that no IEEE oracle gives.
#ifndef VESK_GPU_ARITH_TESTS_CFOLD_TEST_UTIL_H
#define VESK_GPU_ARITH_TESTS_CFOLD_TEST_UTIL_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

namespace cfoldtest {

// Number of random operand sets per operation and mode. VESK_ARITH_SWEEP overrides the default, which is
// sized for the sanitizer build in CI.
inline uint64_t sweepCount(uint64_t defaultCount) {
  if (const char *env = std::getenv("VESK_ARITH_SWEEP")) {
    uint64_t n = std::strtoull(env, nullptr, 10);
    if (n > 0)
      return n;
  }
  return defaultCount;
}

// Stride of the fp32 pattern walks: 1 visits all 2^32 patterns. VESK_ARITH_F32_STRIDE overrides the default.
inline uint64_t f32Stride(uint64_t defaultStride) {
  if (const char *env = std::getenv("VESK_ARITH_F32_STRIDE")) {
    uint64_t n = std::strtoull(env, nullptr, 10);
    if (n > 0)
      return n;
  }
  return defaultStride;
}

inline uint32_t bitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
inline uint64_t bitsOf(double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  return u;
}
inline float floatOf(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
inline double doubleOf(uint64_t u) {
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}

// A binary format described at run time, for the tests' own reading of patterns.
struct Fmt {
  int expBits;
  int fracBits;
  int bias() const { return (1 << (expBits - 1)) - 1; }
  int maxExp() const { return (1 << expBits) - 1; }
  uint64_t signBit() const { return uint64_t(1) << (expBits + fracBits); }
  uint64_t magMask() const { return signBit() - 1; }
  uint64_t fracMask() const { return (uint64_t(1) << fracBits) - 1; }
  uint64_t inf() const { return uint64_t(maxExp()) << fracBits; }
  uint64_t maxFinite() const { return inf() - 1; }
  uint64_t quietBit() const { return uint64_t(1) << (fracBits - 1); }
  uint64_t defaultNan() const { return inf() | quietBit(); }
  uint64_t one() const { return uint64_t(bias()) << fracBits; }
  bool isNan(uint64_t x) const { return (x & magMask()) > inf(); }
  bool isInf(uint64_t x) const { return (x & magMask()) == inf(); }
  bool isZero(uint64_t x) const { return (x & magMask()) == 0; }
  bool sign(uint64_t x) const { return (x & signBit()) != 0; }
  uint64_t quiet(uint64_t x) const { return x | quietBit(); }
  int64_t key(uint64_t x) const {
    int64_t mag = int64_t(x & magMask());
    return sign(x) ? -mag - 1 : mag;
  }
};

constexpr Fmt kHalf{5, 10};
constexpr Fmt kSingle{8, 23};
constexpr Fmt kDouble{11, 52};

// NaN rule of the model: among the NaN operands, in operand order, the quieted pattern that is greatest in the
// total order wins, a later operand winning a tie. Returns false when no operand is a NaN.
inline bool nanOperandResult(const Fmt &f, std::initializer_list<uint64_t> ops, uint64_t &result) {
  bool found = false;
  for (uint64_t x : ops) {
    if (!f.isNan(x))
      continue;
    uint64_t q = f.quiet(x);
    if (!found || f.key(q) >= f.key(result))
      result = q;
    found = true;
  }
  return found;
}

// A NaN of format `from` carried into format `to`: sign kept, fraction aligned at the top, quiet bit set.
inline uint64_t carryNan(const Fmt &from, const Fmt &to, uint64_t x) {
  uint64_t frac = x & from.fracMask();
  uint64_t moved =
      from.fracBits >= to.fracBits ? frac >> (from.fracBits - to.fracBits) : frac << (to.fracBits - from.fracBits);
  return (from.sign(x) ? to.signBit() : 0) | to.inf() | to.quietBit() | moved;
}

// splitmix64: small, fast and reproducible.
struct Rng {
  uint64_t state;
  explicit Rng(uint64_t seed) : state(seed) {}
  uint64_t next() {
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  uint64_t below(uint64_t n) { return next() % n; }
  bool coin() { return next() & 1; }
};

// Fraction bits with structure: uniform, sparse, dense, runs of ones or of zeros, so that exact ties,
// carries through all-ones significands and cancellations happen often.
inline uint64_t structuredFraction(Rng &rng, const Fmt &f) {
  uint64_t r = rng.next();
  switch (rng.below(8)) {
  case 0: r &= rng.next() & rng.next(); break;
  case 1: r |= rng.next() | rng.next(); break;
  case 2: r = ~uint64_t(0) << rng.below(64); break;
  case 3: r = (uint64_t(1) << rng.below(64)) - 1; break;
  case 4: r = uint64_t(1) << rng.below(64); break;
  case 5: r = 0; break;
  default: break;
  }
  return r & f.fracMask();
}

// A pattern from the corners of the format: zeros, infinities, NaNs, the denormal and normal limits.
inline uint64_t cornerValue(Rng &rng, const Fmt &f) {
  uint64_t s = rng.coin() ? f.signBit() : 0;
  switch (rng.below(12)) {
  case 0: return s;
  case 1: return s | f.inf();
  case 2: return s | f.inf() | f.quietBit() | (rng.next() & (f.quietBit() - 1));
  case 3: return s | f.inf() | ((rng.next() & (f.quietBit() - 1)) | 1); // signalling
  case 4: return s | 1;
  case 5: return s | f.fracMask();
  case 6: return s | (uint64_t(1) << f.fracBits);
  case 7: return s | f.maxFinite();
  case 8: return s | f.one();
  case 9: return s | (f.maxFinite() - rng.below(4));
  case 10: return s | (rng.next() & f.fracMask());
  default: return s | ((uint64_t(1) << f.fracBits) + rng.below(4));
  }
}

// A finite value with the given biased exponent (0 gives a denormal) and a random sign.
inline uint64_t valueWithExponent(Rng &rng, const Fmt &f, int biased) {
  if (biased < 0)
    biased = 0;
  if (biased >= f.maxExp())
    biased = f.maxExp() - 1;
  uint64_t s = rng.coin() ? f.signBit() : 0;
  return s | (uint64_t(biased) << f.fracBits) | structuredFraction(rng, f);
}

// One operand: a corner value, any pattern, or a value in the given exponent neighbourhood.
inline uint64_t operand(Rng &rng, const Fmt &f, int nearBiased) {
  switch (rng.below(16)) {
  case 0:
  case 1: return cornerValue(rng, f);
  case 2: return rng.next() & (f.signBit() | f.magMask());
  case 3: return valueWithExponent(rng, f, int(rng.below(uint64_t(f.maxExp()))));
  case 4: return valueWithExponent(rng, f, int(rng.below(uint64_t(f.fracBits) + 3))); // near denormals
  case 5: return valueWithExponent(rng, f, f.maxExp() - 1 - int(rng.below(3)));       // near overflow
  default: {
    int spread = f.fracBits + 4;
    return valueWithExponent(rng, f, nearBiased + int(rng.below(uint64_t(2 * spread + 1))) - spread);
  }
  }
}

inline int biasedExponentOf(const Fmt &f, uint64_t x) { return int((x >> f.fracBits) & uint64_t(f.maxExp())); }

// Operand pairs for sums and products: the second operand's exponent near the first one's.
inline void operandPair(Rng &rng, const Fmt &f, uint64_t &a, uint64_t &b) {
  a = operand(rng, f, int(rng.below(uint64_t(f.maxExp()))));
  b = operand(rng, f, biasedExponentOf(f, a));
}

// Operand triples for fused multiply-adds: c near the product a x b, often of the opposite sign, so that
// cancellation and ties of the final rounding are reached.
inline void operandTriple(Rng &rng, const Fmt &f, uint64_t &a, uint64_t &b, uint64_t &c) {
  a = operand(rng, f, f.bias() + int(rng.below(uint64_t(f.bias()))) - f.bias() / 2);
  b = operand(rng, f, f.bias() + int(rng.below(uint64_t(f.bias()))) - f.bias() / 2);
  int productExp = biasedExponentOf(f, a) + biasedExponentOf(f, b) - f.bias();
  c = operand(rng, f, productExp);
  if (rng.below(4) == 0) // c = -(a x b) truncated: the sum cancels down to the discarded low bits
    c = ((f.sign(a) != f.sign(b)) ? 0 : f.signBit()) | (c & f.magMask());
}

inline std::string hex(uint64_t x) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(x));
  return buf;
}

// A documented value: what the case is, the model's word and the expected word.
struct Case {
  const char *what;
  uint64_t got;
  uint64_t want;
};

inline void checkAll(std::initializer_list<Case> cases) {
  for (const Case &c : cases)
    EXPECT_EQ(hex(c.got), hex(c.want)) << c.what;
}

// Equal patterns, with both in hexadecimal on a failure; cheap enough for sweeps over every pattern.
inline ::testing::AssertionResult sameBits(uint64_t got, uint64_t want) {
  if (got == want)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "model " << hex(got) << ", expected " << hex(want);
}

using Operands = std::array<uint64_t, 3>;

struct NoModeScope {
  explicit NoModeScope(int) {}
};

// Runs `count` operand sets through the model and an oracle in each mode, stopping at the first difference.
// A ModeScope object lives for the sweep of one mode (the host rounding mode, for the FPU oracles).
template <class ModeScope, class Draw, class Model, class Oracle>
void differential(const char *op, std::initializer_list<int> modes, uint64_t count, uint64_t seed, Draw draw,
                  Model model, Oracle oracle) {
  for (int mode : modes) {
    Rng rng(seed * 31 + uint64_t(mode));
    ModeScope scope(mode);
    for (uint64_t i = 0; i < count; ++i) {
      Operands ops = draw(rng);
      uint64_t want = oracle(ops, mode);
      uint64_t got = model(ops, mode);
      if (got != want) {
        ADD_FAILURE() << op << " mode " << mode << " of " << hex(ops[0]) << ", " << hex(ops[1]) << ", " << hex(ops[2])
                      << ": model " << hex(got) << ", oracle " << hex(want);
        return;
      }
    }
  }
}

template <const Fmt &F> inline Operands drawPair(Rng &rng) {
  Operands ops{};
  operandPair(rng, F, ops[0], ops[1]);
  return ops;
}

template <const Fmt &F> inline Operands drawTriple(Rng &rng) {
  Operands ops{};
  operandTriple(rng, F, ops[0], ops[1], ops[2]);
  return ops;
}

template <const Fmt &F> inline Operands drawOne(Rng &rng) {
  Operands ops{};
  ops[0] = operand(rng, F, int(rng.below(uint64_t(F.maxExp()))));
  return ops;
}

// The NaN results of a sum: NaN operands by the model's rule, infinity - infinity the default NaN ORed with the
// payload. Returns false when the host's answer stands.
inline bool sumNan(const Fmt &f, uint64_t a, uint64_t b, uint64_t payload, uint64_t &result) {
  if (nanOperandResult(f, {a, b}, result))
    return true;
  if (f.isInf(a) && f.isInf(b) && f.sign(a) != f.sign(b)) {
    result = f.defaultNan() | payload;
    return true;
  }
  return false;
}

inline bool isInvalidProduct(const Fmt &f, uint64_t a, uint64_t b) {
  return (f.isInf(a) && f.isZero(b)) || (f.isZero(a) && f.isInf(b));
}

// NaN and invalid results of a fused multiply-add: NaN operands first, then an invalid product (positive
// default NaN with the product payload), then infinity - infinity (the sum payload).
inline bool fmaNan(const Fmt &f, const Operands &o, uint64_t productPayload, uint64_t sumPayload, uint64_t &result) {
  if (nanOperandResult(f, {o[0], o[1], o[2]}, result))
    return true;
  if (isInvalidProduct(f, o[0], o[1])) {
    result = f.defaultNan() | productPayload;
    return true;
  }
  bool productInfinite = f.isInf(o[0]) || f.isInf(o[1]);
  bool productSign = f.sign(o[0]) != f.sign(o[1]);
  if (productInfinite && f.isInf(o[2]) && f.sign(o[2]) != productSign) {
    result = f.defaultNan() | sumPayload;
    return true;
  }
  return false;
}

} // namespace cfoldtest

#endif
