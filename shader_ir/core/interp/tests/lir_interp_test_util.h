// Test support for the interpreter: runs of hand-built functions and one-node evaluations with chosen operand
// bytes.
#ifndef LIR_INTERP_TEST_UTIL_H
#define LIR_INTERP_TEST_UTIL_H

#include <stdint.h>
#include <string.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

#include "lir_const.h"
#include "lir_interp.h"
#include "lir_test_ir.h"

namespace lir_interp_test {

using Bytes = std::vector<uint8_t>;

inline lir_type floatType(uint32_t width, uint32_t count) { return lir_type_make(lir_kind_float, width, count); }
inline lir_type intType(uint32_t width, uint32_t count) { return lir_type_make(lir_kind_int, width, count); }

// Lanes of the width class packed little-endian.
inline Bytes pack(uint32_t width, const std::vector<uint64_t> &lanes) {
  uint32_t size = lir_width_class_bytes(width);
  Bytes out(lanes.size() * size);
  for (size_t i = 0; i < lanes.size(); ++i)
    memcpy(out.data() + i * size, &lanes[i], size);
  return out;
}

inline std::vector<uint64_t> unpack(uint32_t width, const Bytes &bytes) {
  uint32_t size = lir_width_class_bytes(width);
  std::vector<uint64_t> lanes(bytes.size() / size);
  for (size_t i = 0; i < lanes.size(); ++i)
    memcpy(&lanes[i], bytes.data() + i * size, size);
  return lanes;
}

struct RunResult {
  int ok = 0;
  int notFinished = -1;
  std::vector<lir_node *> results;
};

// An operand of a one-node evaluation: its type and bytes (exactly the type's size).
struct Operand {
  lir_type type;
  Bytes bytes;
};

// What a one-node evaluation saw: whether the run finished (the node was evaluated), the node's bytes, and for a
// declined node whether its buffer was still untouched when the run handed it to the client.
struct EvalResult {
  bool evaluated = false;
  Bytes value;
  bool declinedUntouched = false;
};

class InterpModule : public lir_test::IrModule {
public:
  using lir_test::IrModule::IrModule;

  RunResult run(lir_function *fn, uint32_t maxResults, int budget = 1000, lir_interp_client_fn client = nullptr,
                void *clientData = nullptr, lir_interp_observer_fn observer = nullptr, void *observerData = nullptr) {
    RunResult r;
    r.results.assign(16, nullptr);
    r.ok = lir_interp_run(ctx, ctx->pool, fn, maxResults, r.results.data(), budget, &r.notFinished, client,
                          clientData, observer, observerData);
    return r;
  }

  lir_function *newFunction(uint32_t resultCount, lir_type resultType) {
    std::vector<lir_type> types(resultCount, resultType);
    std::string name = "f" + std::to_string(++functions_);
    names_.push_back(name);
    return lir_module_add_function(ctx, resultCount, types.data(), names_.back().c_str(), 1, 0, nullptr);
  }

  lir_node *constant(lir_block *block, lir_type type, const Bytes &bytes) {
    return lir_build_const_bytes(ctx, block, type, static_cast<uint32_t>(bytes.size()), bytes.data());
  }

  // A function that builds the operands as constants, one node of the opcode and type with the payload words, and
  // returns it; the run's answer for that node.
  EvalResult eval(lir_opcode opcode, lir_type type, const std::vector<Operand> &operands,
                  std::vector<uint32_t> payload = {}) {
    EvalResult out;
    lir_function *fn = newFunction(1, type);
    lir_block *block = fn ? lir_block_new(ctx, fn) : nullptr;
    if (!block)
      return out;
    std::vector<lir_node *> values;
    for (const Operand &o : operands)
      values.push_back(constant(block, o.type, o.bytes));
    lir_node *n = node(block, opcode, type, values);
    if (!n)
      return out;
    for (size_t i = 0; i < payload.size() && i < 8; ++i)
      n->payload[i] = payload[i];
    if (!lir_block_set_return(ctx, block, 1, &n))
      return out;
    struct Seen {
      lir_node *node;
      bool called = false, untouched = false;
    } seen{n};
    RunResult r = run(fn, 1, 1000,
                      [](lir_node *declined, void *data) {
                        auto *s = static_cast<Seen *>(data);
                        if (declined == s->node) {
                          s->called = true;
                          const uint8_t *b = static_cast<const uint8_t *>(declined->value);
                          s->untouched = true;
                          for (uint32_t i = 0; i < lir_type_byte_size(declined->type); ++i)
                            s->untouched = s->untouched && b[i] == 0;
                        }
                        return 0;
                      },
                      &seen);
    if (r.ok && r.notFinished == 0 && r.results[0]) {
      out.evaluated = true;
      const uint8_t *b = static_cast<const uint8_t *>(r.results[0]->payload_ptr);
      out.value.assign(b, b + lir_type_byte_size(r.results[0]->type));
    }
    out.declinedUntouched = seen.called && seen.untouched;
    return out;
  }

private:
  uint32_t functions_ = 0;
  std::deque<std::string> names_; // function names stay in place
};

// ---- random operands of the differential tests ----

using s128 = __int128;
using u128 = unsigned __int128;

inline uint64_t maskOf(uint32_t bits) { return bits >= 64 ? ~0ull : (1ull << bits) - 1; }
inline uint32_t bitsOf(uint32_t width) { return lir_width_class_bytes(width) * 8; }

// The two's-complement value of the low `bits` bits.
inline s128 signedOf(uint64_t x, uint32_t bits) {
  return (x >> (bits - 1) & 1) ? s128(x & maskOf(bits)) - (s128(1) << bits) : s128(x & maskOf(bits));
}

// Integer operands: edges of the range and random bits.
inline uint64_t randomInt(std::mt19937_64 &rng, uint32_t bits) {
  uint64_t m = maskOf(bits), top = 1ull << (bits - 1);
  const uint64_t edges[] = {0, 1, m, top, top - 1, top + 1, 2, m - 1};
  return rng() % 3 == 0 ? edges[rng() % 8] : rng() & m;
}

// Float operands: signed zeros, infinities, quiet and signalling NaNs, denormals, ones, the largest finite value
// and random bits, half of them with exponents near 1 so that sums and products stay finite and interesting.
inline uint64_t randomFloat(std::mt19937_64 &rng, uint32_t width) {
  static const uint64_t f16[] = {0, 0x8000, 0x7c00, 0xfc00, 0x7e00, 0x7c01, 0x0001, 0x83ff, 0x3c00, 0x7bff};
  static const uint64_t f32[] = {0, 0x80000000, 0x7f800000, 0xff800000, 0x7fc00000, 0x7f800001, 1, 0x807fffff,
                                 0x3f800000, 0x7f7fffff};
  static const uint64_t f64[] = {0, 1ull << 63, 0x7ff0000000000000, 0xfff0000000000000, 0x7ff8000000000000,
                                 0x7ff0000000000001, 1, 0x800fffffffffffff, 0x3ff0000000000000, 0x7fefffffffffffff};
  const uint64_t *table = width == lir_width_16 ? f16 : width == lir_width_32 ? f32 : f64;
  if (rng() % 3 == 0)
    return table[rng() % 10];
  uint32_t w = bitsOf(width);
  uint64_t bits = rng() & maskOf(w);
  if (rng() % 2) {
    uint32_t mant = w == 16 ? 10 : w == 32 ? 23 : 52;
    uint64_t bias = w == 16 ? 15 : w == 32 ? 127 : 1023;
    bits = (bits & (maskOf(mant) | 1ull << (w - 1))) | (bias - 2 + rng() % 5) << mant;
  }
  return bits;
}

inline std::vector<uint64_t> randomLanes(std::mt19937_64 &rng, uint32_t width, uint32_t n, bool isFloat) {
  std::vector<uint64_t> lanes(n);
  for (uint64_t &lane : lanes)
    lane = isFloat && width != lir_width_8 ? randomFloat(rng, width) : randomInt(rng, bitsOf(width));
  return lanes;
}

} // namespace lir_interp_test

#endif
