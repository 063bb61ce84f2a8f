// A one-block function in a module of its own, built under given float flags, run through the interpreter on
// chosen inputs before and after every node is simplified once: the fixtures that show a rewrite keeping, or not
// keeping, a protected value.
#ifndef LIR_RULE_VALUES_H
#define LIR_RULE_VALUES_H

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "lir_build.h"
#include "lir_opt_test_equiv.h"

namespace lir_rule_test {

// The parameters of one run, each as the bytes of its value.
using Input = std::vector<std::vector<uint8_t>>;

template <typename T> std::vector<uint8_t> bytesOf(T value) {
  std::vector<uint8_t> bytes(sizeof value);
  memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

class ValueFunction {
public:
  ValueFunction(lir_type result, std::vector<lir_type> params, const lir_compile_options &options,
                uint32_t stage = 0)
      : options_(options) {
    desc_.options = &options_;
    desc_.stage = stage;
    m.ctx->shader_desc = &desc_;
    fn = lir_module_add_function(m.ctx, 1, &result, "f", 1, uint32_t(params.size()), params.data());
    block = fn ? lir_block_new(m.ctx, fn) : nullptr;
    for (uint32_t i = 0; block && i < params.size(); ++i)
      this->params.push_back(lir_build_parameter(m.ctx, block, params[i], i));
  }
  ~ValueFunction() { m.ctx->shader_desc = nullptr; }

  lir_node *node(lir_opcode opcode, lir_type type, std::vector<lir_node *> operands, uint32_t word = 0) {
    lir_node *n = m.node(block, opcode, type, operands);
    n->payload[0] = word;
    return n;
  }

  // Returns the value, runs every input, simplifies each node once and runs every input again: the results before
  // and after, in input order. Every run must finish.
  void simplifyAndRun(lir_node *returned, const std::vector<Input> &inputs,
                      std::vector<lir_opt_test::RunResult> *before, std::vector<lir_opt_test::RunResult> *after) {
    ASSERT_TRUE(block && lir_block_set_return(m.ctx, block, 1, &returned));
    std::vector<lir_opt_test::Client> clients(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
      clients[i].parameters = inputs[i];
      before->push_back(lir_opt_test::interpretFunction(m.ctx, fn, clients[i], 100));
      ASSERT_TRUE(before->back().finished) << i;
    }
    ASSERT_TRUE(lir_opt_test::simplifyEachNode(m.ctx, fn));
    for (size_t i = 0; i < inputs.size(); ++i) {
      after->push_back(lir_opt_test::interpretFunction(m.ctx, fn, clients[i], 100));
      ASSERT_TRUE(after->back().finished) << i;
    }
  }

  // Whether a node of the opcode is left in the block.
  bool has(lir_opcode opcode) {
    for (lir_node *left : lir_test::blockNodes(block))
      if (left->opcode == opcode)
        return true;
    return false;
  }

  lir_test::IrModule m;
  lir_function *fn = nullptr;
  lir_block *block = nullptr;
  std::vector<lir_node *> params;

private:
  lir_compile_options options_;
  lir_shader_desc desc_{};
};

// The flags of a compile options record: N nan_relaxed, R fp_reassociate, Z signed_zeros (as the fixtures name them).
inline lir_compile_options optionsOf(bool nanRelaxed, bool reassociate, bool signedZeros) {
  lir_compile_options o{};
  o.nan_relaxed = nanRelaxed;
  o.fp_reassociate = reassociate;
  o.signed_zeros = signedZeros;
  return o;
}

} // namespace lir_rule_test

#endif // LIR_RULE_VALUES_H
