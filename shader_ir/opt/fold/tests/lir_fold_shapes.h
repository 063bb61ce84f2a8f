// The node shapes the folder tests build, over constant operands.
#ifndef LIR_FOLD_SHAPES_H
#define LIR_FOLD_SHAPES_H

#include <vector>

#include "lir_fold_test_util.h"

namespace lir_fold_test {

// A node of the shape at a width (for conversions: a pair) and lane count over constants whose lanes
// `lanes(type)` gives; `word(range)` draws its payload words.
template <typename LanesFn, typename WordFn>
lir_node *buildShape(FoldModule &m, lir_opcode op, const NodeShape &s, uint32_t width, uint32_t from, uint32_t n,
                     LanesFn lanes, WordFn word) {
  NodeSpec spec = specOf(op, s, width, from, n, word);
  std::vector<Operand> operands;
  for (lir_type t : spec.operands)
    operands.push_back({t, lanes(t)});
  return m.build(spec.op, spec.type, operands, spec.payload);
}

} // namespace lir_fold_test

#endif // LIR_FOLD_SHAPES_H
