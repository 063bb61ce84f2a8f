// Special functions: reciprocal (7), ten to the power x (96), 2^x / log2 / square root (97, 101, 107), reciprocal
// square root (105), clamped table reciprocal (284), e^x (95) and the two-step special function (102).
//
// Their results come from the arithmetic model's table-driven units: the exponential step, the fast reciprocal
// and reciprocal square root, and the special-function evaluator. Until the evaluator is part of the model, every
// one of these nodes is answered as not evaluated, so that all of them switch over together: the run stops
// unfinished or the client evaluates the node, and no guessed value ever reaches a caller.
#include "lir_eval.h"

namespace lir_eval {

lir_node *evalSpecialFunction(lir_context *, lir_node *, uint32_t) { return nullptr; }

} // namespace lir_eval
