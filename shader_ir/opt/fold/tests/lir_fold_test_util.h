// Test support of the constant folder: nodes over constant operands of chosen lanes, folded, and the same node run
// by the interpreter.
#ifndef LIR_FOLD_TEST_UTIL_H
#define LIR_FOLD_TEST_UTIL_H

#include <stdint.h>
#include <string.h>

#include <deque>
#include <string>
#include <vector>

#include "lir_const.h"
#include "lir_fold.h"
#include "lir_interp.h"
#include "lir_opt_test_shapes.h"
#include "lir_test_ir.h"

namespace lir_fold_test {

using namespace lir_opt_test;

// A constant operand: its type and its lanes (each at the type's width).
struct Operand {
  lir_type type;
  std::vector<uint64_t> lanes;
};

// The answer of a fold: the node unchanged, null, or a new constant with its lanes.
struct Folded {
  bool unchanged = false;
  bool failed = false;
  lir_node *node = nullptr;
  std::vector<uint64_t> lanes;
};

inline std::vector<uint64_t> lanesOf(const lir_node *constant) {
  uint32_t width = lir_type_width_class(constant->type), bytes = lir_width_class_bytes(width);
  std::vector<uint64_t> out(lir_type_count(constant->type));
  for (size_t i = 0; i < out.size(); ++i)
    memcpy(&out[i], static_cast<const uint8_t *>(constant->payload_ptr) + i * bytes, bytes);
  return out;
}

class FoldModule : public lir_test::IrModule {
public:
  using lir_test::IrModule::IrModule;

  lir_function *newFunction(lir_type result) {
    names_.push_back("f" + std::to_string(names_.size()));
    return lir_module_add_function(ctx, 1, &result, names_.back().c_str(), 1, 0, nullptr);
  }

  lir_node *constant(lir_block *block, const Operand &o) {
    uint32_t bytes = lir_width_class_bytes(lir_type_width_class(o.type));
    std::vector<uint8_t> data(o.lanes.size() * bytes);
    for (size_t i = 0; i < o.lanes.size(); ++i)
      memcpy(data.data() + i * bytes, &o.lanes[i], bytes);
    return lir_build_const_bytes(ctx, block, o.type, uint32_t(data.size()), data.data());
  }

  // A node of the opcode and type over constants of the operands, in a block of its own function that returns it.
  lir_node *build(lir_opcode op, lir_type type, const std::vector<Operand> &operands,
                  const std::vector<uint32_t> &payload = {}) {
    lir_function *fn = newFunction(type);
    lir_block *block = fn ? lir_block_new(ctx, fn) : nullptr;
    if (!block)
      return nullptr;
    std::vector<lir_node *> values;
    for (const Operand &o : operands)
      values.push_back(constant(block, o));
    lir_node *n = node(block, op, type, values);
    for (size_t i = 0; i < payload.size() && i < 8; ++i)
      n->payload[i] = payload[i];
    return lir_block_set_return(ctx, block, 1, &n) ? n : nullptr;
  }

  Folded fold(lir_node *n) {
    Folded f;
    f.node = lir_fold_node(ctx, n);
    f.failed = f.node == nullptr;
    f.unchanged = f.node == n;
    if (f.node && !f.unchanged && f.node->opcode == LIR_OP_CONSTANT)
      f.lanes = lanesOf(f.node);
    return f;
  }

  Folded fold(lir_opcode op, lir_type type, const std::vector<Operand> &operands,
              const std::vector<uint32_t> &payload = {}) {
    return fold(build(op, type, operands, payload));
  }

  // The interpreter's lanes of a node built by build(); empty when the run does not finish.
  std::vector<uint64_t> interpret(lir_node *n) {
    lir_node *results[1] = {};
    int notFinished = 1;
    if (!lir_interp_run(ctx, ctx->pool, n->block->function, 1, results, 100, &notFinished, nullptr, nullptr, nullptr,
                        nullptr) ||
        notFinished || !results[0])
      return {};
    return lanesOf(results[0]);
  }

private:
  std::deque<std::string> names_; // function names stay in place
};

} // namespace lir_fold_test

#endif // LIR_FOLD_TEST_UTIL_H
