// Test support for the interpreter: runs of hand-built functions and one-node evaluations with chosen operand
// bytes.
#ifndef LIR_INTERP_TEST_UTIL_H
#define LIR_INTERP_TEST_UTIL_H

#include <stdint.h>
#include <string.h>

#include <deque>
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

} // namespace lir_interp_test

#endif
