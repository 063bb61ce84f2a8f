// Test support for the LIR: a module on a test pool, node shortcuts, control-flow fixtures and the verifier of the
// IR's invariants. Reused by the tests of every LIR layer.
#ifndef LIR_TEST_IR_H
#define LIR_TEST_IR_H

#include <stdint.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lir_ir.h"
#include "lir_test_pool.h"

namespace lir_test {

// Type words the tests use most.
constexpr lir_type kI32 = 0x00010202u;
constexpr lir_type kF32 = 0x00010204u;
constexpr lir_type kB32 = 0x00010201u;
constexpr lir_type kV4F32 = 0x00040204u;

// The opcodes the fixtures use most: an unordered value, a condition and an ordered store and load.
constexpr lir_opcode kOpAdd = LIR_OP_IADD;
constexpr lir_opcode kOpCompare = LIR_OP_IEQ;
constexpr lir_opcode kOpStore = LIR_OP_STORE;
constexpr lir_opcode kOpLoad = LIR_OP_LOAD;

// A control-flow shape: block 0 is the entry; each block lists its successors (at most two, the first taken when
// the condition is true); a block without successors returns, the last such block becomes the exit.
struct CfgShape {
  const char *name;
  std::vector<std::vector<int>> succs;
};

// chain, diamond, loop, self loop, irreducible pair, dead block into live code, infinite loop.
const std::vector<CfgShape> &cfgFixtures();
// A random shape of n blocks with unreachable blocks, irreducible parts and infinite loops; one exit block.
CfgShape randomCfg(uint32_t seed, uint32_t n);

// A context and a module on a test pool.
class IrModule {
public:
  // failAfter: the allocator hands out that many more blocks after the pool's first, then fails (-1 never).
  explicit IrModule(uint32_t blockSize = 0, long failAfter = -1);
  IrModule(const IrModule &) = delete;
  IrModule &operator=(const IrModule &) = delete;

  TestPool testPool;
  lir_context *ctx = nullptr;

  lir_function *function(const char *name = "main", uint32_t params = 0, uint32_t entryMarker = 1);
  // Builds the shape's blocks (in order, so block 0 is the entry) and terminators; a two-way block's condition is
  // a compare node of its own. Empty vector on failure.
  std::vector<lir_block *> buildCfg(lir_function *fn, const CfgShape &shape);

  // A node of the opcode and type with operands in slots 0, 1, ...
  lir_node *node(lir_block *block, lir_opcode opcode, lir_type type, std::vector<lir_node *> operands = {});
  lir_node *value(lir_block *block) { return node(block, kOpAdd, kI32); }
  // An ordered side effect with the given operands.
  lir_node *store(lir_block *block, std::vector<lir_node *> operands = {});
};

// Every broken invariant of the function, one line each; empty when the function is sound. Checks: unique operand
// slots, phis first with key 0, strictly increasing keys after them, same-block operands and ordering
// predecessors first, worklist membership and links, both lists of every edge, the blocks' node lists.
std::string verifyFunction(const lir_function *fn);
// verifyFunction over every function of the module.
std::string verifyModule(const lir_module *module);

// The numbers of a list "a-b,c,...", as the opcode tables write them.
std::set<uint32_t> numberSet(const std::string &text);

// The nodes of a block's list.
std::vector<lir_node *> blockNodes(const lir_block *block);
// The successors of a block in outgoing-list order, and its predecessors.
std::vector<lir_block *> successors(const lir_block *block);
std::vector<lir_block *> predecessors(const lir_block *block);
// The blocks of the function in reverse block-list order: creation order, unless blocks were linked in between.
std::vector<lir_block *> blocksInCreationOrder(const lir_function *fn);

} // namespace lir_test

#endif
