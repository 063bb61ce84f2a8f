// Trip counts by simulation: the slice of an exit condition is copied into a counting function "simf" that the
// interpreter runs with a budget of 128 node evaluations; the smallest count over all exits is kept.
#include <vector>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_interp.h"
#include "lir_loop.h"

namespace {

constexpr lir_type kInt = 0x00010202u;  // int 32 x 1
constexpr lir_type kBool = 0x00010201u; // bool 32 x 1
constexpr int kBudget = 128;
// The condition itself uses the first level, so a chain of four nodes still fits; a node reached
// with depth 0 makes the slice unusable.
constexpr uint32_t kSliceDepth = 4;

// One instance serves all exits of a loop. The function, its blocks, the mark, headerPhi and
// unusable are renewed for each exit, while blocks and loop stay fixed.
struct Simulation {
  lir_context *context;
  cmpbe_mempool *pool;
  lir_function *simf;
  lir_block *entry, *test, *step, *exit;
  lir_node *headerPhi; // of the loop function, met in the slice
  bool unusable;
  lir_mark mark;
  cmpbe_ptrset blocks;
  lir_loop *loop;
};

// Meaningful only for nodes the current slice has visited; null marks a visited node that got no
// copy.
lir_node *copyOf(const lir_node *node) { return static_cast<lir_node *>(node->value); }

} // namespace

// Copies the node and the nodes it depends on (depth levels) into "simf"; the copy hangs in node->value. 1, or 0
// on allocation failure; a slice that cannot be copied sets the unusable flag.
static int lir_loop_clone_slice(Simulation *s, lir_node *node, uint32_t depth) {
  // A marked node was already handled for this slice. Besides sharing common operands, this ends
  // the recursion on the cycle phi -> add -> phi.
  if (lir_graph_node_is_marked(&node->graph, s->mark))
    return 1;
  lir_graph_node_set_mark(&node->graph, s->mark);
  // Drops the copy left by an earlier exit, which belongs to a different "simf".
  node->value = nullptr;
  if (depth == 0) {
    s->unusable = true;
    return 1;
  }
  lir_node *copy;
  if (node->opcode == LIR_OP_PHI) {
    // One phi at most, and it must sit in the loop's header, because "simf" has a single test
    // block to hold it.
    if (s->headerPhi || node->block != s->loop->header) {
      s->unusable = true;
      return 1;
    }
    s->headerPhi = node;
    copy = lir_build_phi_typed(s->context, s->test, node->type);
  } else {
    // Nodes of the loop are evaluated again on each round in the test block, including those that
    // feed the phi's back edge; values from outside are computed once in the entry.
    bool inLoop = cmpbe_ptrset_contains(&s->blocks, node->block);
    copy = lir_node_new(inLoop ? s->test : s->entry, node->opcode, node->type);
  }
  if (!copy)
    return 0;
  // Must be set before the operands are visited: an add reached through the phi needs the phi's
  // copy for its own operand.
  node->value = copy;
  uint32_t operands = lir_node_num_operands(node);
  if (node->opcode == LIR_OP_PHI) {
    // The inputs are only cloned here. simulateExit attaches them later, since each incoming edge
    // must first be mapped to an edge of "simf".
    for (lir_edge *e = node->graph.lists[LIR_EDGE_DATA][0]; e; e = e->next[0])
      if (reinterpret_cast<lir_node_edge *>(e)->phi_input &&
          !lir_loop_clone_slice(s, reinterpret_cast<lir_node *>(e->ends[0]), depth - 1))
        return 0;
    return 1;
  }
  for (uint32_t i = 0; i < operands; ++i)
    if (lir_node *operand = lir_node_get_operand(node, i); operand && !lir_loop_clone_slice(s, operand, depth - 1))
      return 0;
  // Some operand may have no copy once the slice is unusable, so wiring would hand over null. The
  // caller discards the partial copy.
  if (s->unusable)
    return 1;
  for (uint32_t i = 0; i < operands; ++i) {
    lir_node *operand = lir_node_get_operand(node, i);
    if (operand && !lir_node_set_operand(copy, i, copyOf(operand)))
      return 0;
  }
  // The payload words are duplicated, but payload_ptr is shared with the original node.
  for (uint32_t w = 0; w < 8; ++w)
    copy->payload[w] = node->payload[w];
  copy->payload_ptr = node->payload_ptr;
  return 1;
}

namespace {

lir_block *successorOnSide(const lir_block *block, uint32_t side) {
  for (lir_edge *e = block->graph.lists[0][1]; e; e = e->next[1])
    if (reinterpret_cast<lir_cfg_edge *>(e)->side == side)
      return reinterpret_cast<lir_block *>(e->ends[1]);
  return nullptr;
}

// Builds "simf" for the exit of the block; false on allocation failure.
bool buildSimulation(Simulation &s) {
  // The shape is entry -> test, test -> step on true or exit on false, step -> test. The exit
  // returns the counter.
  lir_type result = kInt;
  s.simf = lir_module_add_function(s.context, 1, &result, "simf", 0, 0, nullptr);
  if (!s.simf)
    return false;
  s.entry = lir_block_new(s.context, s.simf);
  s.test = lir_block_new(s.context, s.simf);
  s.step = lir_block_new(s.context, s.simf);
  s.exit = lir_block_new(s.context, s.simf);
  if (!s.entry || !s.test || !s.step || !s.exit)
    return false;
  lir_node *zero = lir_build_const_int(s.context, s.entry, 0, 0, 1, lir_width_32);
  lir_node *one = lir_build_const_int(s.context, s.entry, 1, 0, 1, lir_width_32);
  // Stands in for the test's condition until the slice exists; simulateExit replaces it.
  lir_node *placeholder = lir_node_new(s.entry, LIR_OP_UNDEF, kBool);
  if (!zero || !one || !placeholder ||
      !lir_block_set_terminator(s.context, s.entry, LIR_TERM_BRANCH, nullptr, s.test, nullptr) ||
      !lir_block_set_terminator(s.context, s.test, LIR_TERM_BRANCH, placeholder, s.step, s.exit) ||
      !lir_block_set_terminator(s.context, s.step, LIR_TERM_BRANCH, nullptr, s.test, nullptr))
    return false;
  // The counter is 0 on entry and grows by one for each pass through step, so it tells how often
  // the test chose to stay. A condition that holds three times and then fails returns 3.
  lir_node *counter = lir_build_phi_typed(s.context, s.test, kInt);
  lir_node *next = counter ? lir_node_new(s.step, LIR_OP_IADD, kInt) : nullptr;
  return next && lir_node_set_operand(next, 0, counter) && lir_node_set_operand(next, 1, one) &&
         lir_phi_add_incoming(s.context, s.test, counter, zero, s.entry) &&
         lir_phi_add_incoming(s.context, s.test, counter, next, s.step) &&
         lir_block_set_return(s.context, s.exit, 1, &counter);
}

// GiveUp means this exit cannot be counted and is no error; Failed reports a broken construction
// or interpreter run. Only Count writes the result.
enum class Outcome { Count, GiveUp, Failed };

// Builds "simf", clones the condition's slice into it, connects the phi, turns the condition into
// one for staying, and runs the result.
Outcome simulateExit(Simulation &s, lir_block *block, lir_node *condition, bool trueLeaves, uint32_t *count) {
  if (!buildSimulation(s))
    return Outcome::Failed;
  // The mark belongs to the graph of the loop's own function, whose nodes are being walked, not to
  // that of "simf".
  lir_graph *nodes = s.loop->header->function->nodes;
  s.mark = lir_graph_new_mark(nodes);
  if (s.mark == LIR_MARK_NONE)
    return Outcome::GiveUp;
  s.headerPhi = nullptr;
  s.unusable = false;
  int cloned = lir_loop_clone_slice(&s, condition, kSliceDepth);
  // Released before the outcome is examined, so neither early return below keeps the mark.
  lir_graph_release_mark(nodes, s.mark);
  if (!cloned)
    return Outcome::Failed;
  if (s.unusable)
    return Outcome::GiveUp;
  // Without a phi the condition does not change from round to round.
  if (s.headerPhi) {
    lir_node *phiCopy = copyOf(s.headerPhi);
    for (lir_edge *e = s.headerPhi->graph.lists[LIR_EDGE_DATA][0]; e; e = e->next[0]) {
      auto *data = reinterpret_cast<lir_node_edge *>(e);
      if (!data->phi_input || !data->cfg_edge)
        continue;
      auto *from = reinterpret_cast<lir_block *>(data->cfg_edge->ends[0]);
      lir_node *input = copyOf(reinterpret_cast<lir_node *>(e->ends[0]));
      if (!input)
        return Outcome::GiveUp;
      // Predecessors inside the loop map to step and all others to entry, so the copied phi
      // advances together with the counter.
      if (!lir_phi_add_incoming(s.context, s.test, phiCopy, input,
                                cmpbe_ptrset_contains(&s.blocks, from) ? s.step : s.entry))
        return Outcome::Failed;
    }
  }
  lir_node *stay = copyOf(condition);
  // The test block goes to step on true. If the original leaves on true the condition is inverted,
  // using NAND(x, x) = not x.
  if (trueLeaves) {
    lir_node *negated = lir_node_new(s.test, LIR_OP_NAND, stay->type);
    if (!negated || !lir_node_set_operand(negated, 0, stay) || !lir_node_set_operand(negated, 1, stay))
      return Outcome::Failed;
    stay = negated;
  }
  if (!lir_block_set_control_node(s.test, stay))
    return Outcome::Failed;
  (void)block;
  lir_node *results[1] = {};
  int notFinished = 1;
  if (!lir_interp_run(s.context, s.pool, s.simf, 1, results, kBudget, &notFinished, nullptr, nullptr, nullptr,
                      nullptr))
    return Outcome::Failed;
  // Running out of budget is expected for long or endless loops, so it is treated as giving up
  // rather than as a failure.
  if (notFinished || !results[0])
    return Outcome::GiveUp;
  *count = static_cast<uint32_t>(lir_const_get_u64(results[0], 0));
  return Outcome::Count;
}

} // namespace

// Returns 0 only on failure. *count stays 0xffffffff if no exit was counted. When an exit forces a
// give-up, *phi is null but *count keeps the smallest value found before it, so the two outputs
// have to be read together.
int lir_loop_simulate_trip_count(lir_context *context, cmpbe_mempool *pool, lir_loop *loop, uint32_t *count,
                                 lir_node **phi) {
  *count = 0xffffffffu;
  *phi = nullptr;
  lir_function *function = loop->header->function;
  Simulation s{context, pool, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, false, 0, {}, loop};
  cmpbe_ptrset_init(&s.blocks, pool);
  // lir_loop_collect_blocks omits the loop's own header, which has to be added for its exits to be
  // examined and for edges back to it to count as inside.
  if (!lir_loop_collect_blocks(loop, &s.blocks) || !cmpbe_ptrset_insert(&s.blocks, loop->header) ||
      !lir_function_compute_dom_frontiers(pool, function, 1))
    return 0;
  std::vector<lir_block *> blocks;
  cmpbe_ptrset_iter it;
  cmpbe_ptrset_iter_init(&it, &s.blocks);
  while (void *b = cmpbe_ptrset_iter_next(&it))
    blocks.push_back(static_cast<lir_block *>(b));
  for (lir_block *block : blocks) {
    lir_node *condition = lir_block_control_node(block);
    if (!condition || condition->opcode == LIR_OP_CONSTANT)
      continue;
    lir_block *onTrue = successorOnSide(block, 1), *onFalse = successorOnSide(block, 0);
    bool trueInside = onTrue && cmpbe_ptrset_contains(&s.blocks, onTrue);
    bool falseInside = onFalse && cmpbe_ptrset_contains(&s.blocks, onFalse);
    // A side without an edge counts as outside. The block is an exit unless both sides stay in the
    // loop.
    if (trueInside && falseInside)
      continue;
    // The simulated counter advances once per test, which matches the loop's iterations only if
    // this block runs whenever the header does.
    if (!lir_block_control_equivalent(loop->header, block)) {
      *phi = nullptr;
      return 1;
    }
    uint32_t exitCount = 0;
    switch (simulateExit(s, block, condition, !trueInside, &exitCount)) {
    case Outcome::Failed:
      return 0;
    case Outcome::GiveUp:
      *phi = nullptr;
      return 1;
    case Outcome::Count:
      // The exit that fires first ends the loop: counts of 9 and 4 give 4, with the phi of that
      // second exit. On a tie the earlier exit is kept.
      if (exitCount < *count) {
        *count = exitCount;
        *phi = s.headerPhi;
      }
      break;
    }
  }
  return 1;
}
