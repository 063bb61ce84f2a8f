// Small helpers the pass tests share: swizzles from lane lists and the nodes of one opcode.
#ifndef LIR_PASS_TEST_UTIL_H
#define LIR_PASS_TEST_UTIL_H

#include <vector>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_test_ir.h"

namespace lir_pass_test {

// A swizzle of the value with the lanes (unused from the list's end on), built in the block.
inline lir_node *swizzleOf(lir_context *ctx, lir_block *b, lir_type type, const std::vector<int> &lanes,
                           lir_node *value) {
  lir_swizzle s = lir_swizzle_undef();
  for (size_t i = 0; i < lanes.size() && i < 16; ++i)
    s.lane[i] = int8_t(lanes[i]);
  uint32_t words[4];
  lir_swizzle_to_words(s, words);
  return lir_build_swizzle(ctx, b, type, words, value);
}

// The nodes of the opcode in the block, or in every block of the function, in order.
inline std::vector<lir_node *> ofOpcode(const lir_block *b, lir_opcode op) {
  std::vector<lir_node *> out;
  for (lir_node *n : lir_test::blockNodes(b))
    if (n->opcode == op)
      out.push_back(n);
  return out;
}
inline std::vector<lir_node *> ofOpcode(const lir_function *fn, lir_opcode op) {
  std::vector<lir_node *> out;
  for (lir_block *b : lir_test::blocksInCreationOrder(fn))
    for (lir_node *n : ofOpcode(b, op))
      out.push_back(n);
  return out;
}

} // namespace lir_pass_test

#endif // LIR_PASS_TEST_UTIL_H
