// Checks of the ordering and dominance invariants that every pass keeps, and random blocks of ordered nodes for
// the tests of the memory dependences.
#ifndef LIR_OPT_TEST_ORDER_H
#define LIR_OPT_TEST_ORDER_H

#include <stdint.h>

#include <random>
#include <string>

#include "lir_ir.h"
#include "lir_test_ir.h"

namespace lir_opt_test {

// Every pair of ordered nodes of a block that conflict (lir_dep_conflict, the earlier first) must be connected by
// a path of ordering edges. With exact set, nothing else may be: what the edges reach equals the transitive
// closure of the conflicts. One line per fault; empty when none.
std::string orderingFaults(lir_context *ctx, lir_function *fn, bool exact);

// Every operand is defined where it is available: in an earlier position of the same block or in a dominating
// block; a phi's input in a block that dominates the predecessor it arrives from. Computes the dominators. One
// line per fault; empty when none.
std::string dominanceFaults(lir_context *ctx, lir_function *fn);

// Appends `count` ordered nodes to the block: loads, stores and atomics at constant or indexed offsets of a few
// bases in several address spaces, copies, barriers and fences with random masks, calls, discards and tile
// accesses with small keys; each chained after the one before, as the ordered builders leave them.
void randomOrderedBlock(lir_test::IrModule &m, lir_block *block, std::mt19937 &rng, uint32_t count);

} // namespace lir_opt_test

#endif // LIR_OPT_TEST_ORDER_H
