/*
 * Builds small IR functions for tests and checks that their internal links are consistent. Control
 * flow is described as lists of successor indexes, either fixed or random, which buildCfg turns
 * into blocks and terminators; nodes are then added to those blocks. A group of readers turns the
 * linked lists of blocks, nodes and edges into vectors that are easy to compare. The verifier
 * walks a finished function and returns its findings as text, empty when the checks hold. Builders
 * report failure by a null pointer or an empty vector, so they can also be used with a pool that
 * runs out.
 */
#include "lir_test_ir.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace lir_test {

// Entry i of a shape lists the successors of block i. In the diamond, block 0 branches to 1 and 2,
// both go on to 3, and 3 has none. The irreducible pair has a cycle between 1 and 2 that block 0
// enters at either end. The vector is built on first use and lives on, so the reference stays
// valid.
const std::vector<CfgShape> &cfgFixtures() {
  static const std::vector<CfgShape> fixtures = {
      {"chain", {{1}, {2}, {3}, {}}},
      {"diamond", {{1, 2}, {3}, {3}, {}}},
      {"loop", {{1}, {2}, {1, 3}, {}}},
      {"self loop", {{1}, {1, 2}, {}}},
      {"irreducible pair", {{1, 2}, {2}, {1, 3}, {}}},
      {"dead block into live code", {{1}, {}, {1}}},
      {"infinite loop", {{1, 3}, {2}, {1}, {}}},
      {"nested loops", {{1}, {2}, {3, 2}, {1, 4}, {}}},
  };
  return fixtures;
}

// Needs n of at least 1. The same seed gives the same shape on any platform, since mt19937 is
// fully specified, the draws are reduced with % and braced lists are evaluated from left to right.
CfgShape randomCfg(uint32_t seed, uint32_t n) {
  std::mt19937 rng(seed);
  CfgShape shape{"random", std::vector<std::vector<int>>(n)};
  int exitBlock = static_cast<int>(n - 1);
  for (uint32_t b = 0; b + 1 < n; ++b) {
    // Mostly forward edges with some back edges; some blocks reach nothing further, some nothing at all.
    uint32_t kind = rng() % 10;
    auto pick = [&]() { return static_cast<int>(rng() % n); };
    // Picks a block after b: with n=5 and b=2 the result is 3 or 4. The loop stops before the last
    // block, which keeps the divisor above zero.
    auto forward = [&]() { return static_cast<int>(b + 1 + rng() % (n - b - 1)); };
    if (kind < 4)
      shape.succs[b] = {forward()};
    else if (kind < 8)
      shape.succs[b] = {forward(), pick()};
    else if (kind < 9)
      shape.succs[b] = {pick()};
    else
      shape.succs[b] = {pick(), pick()};
  }
  shape.succs[exitBlock] = {};
  return shape;
}

IrModule::IrModule(uint32_t blockSize, long failAfter) : testPool(blockSize) {
  // Set before the context is created, so that the context's own allocations fall under the limit
  // as well. ctx can therefore be null, which the fixture checks in SetUp.
  testPool.failAfter(failAfter);
  ctx = lir_context_new(testPool.pool(), nullptr);
}

lir_function *IrModule::function(const char *name, uint32_t params, uint32_t entryMarker) {
  std::vector<lir_type> types(params, kI32);
  lir_type result = kI32;
  return lir_module_add_function(ctx, 1, &result, name, entryMarker, params, types.data());
}

std::vector<lir_block *> IrModule::buildCfg(lir_function *fn, const CfgShape &shape) {
  std::vector<lir_block *> blocks;
  // All blocks must exist before any terminator is set, because an edge may lead to a block with a
  // higher index.
  for (size_t i = 0; i < shape.succs.size(); ++i) {
    lir_block *block = lir_block_new(ctx, fn);
    if (!block)
      return {};
    blocks.push_back(block);
  }
  // Only the last block without successors gets a return. Any other such block is left without a
  // terminator, and fn merely serves as a non-null success value for it.
  int exitBlock = -1;
  for (size_t i = 0; i < shape.succs.size(); ++i)
    if (shape.succs[i].empty())
      exitBlock = static_cast<int>(i);
  for (size_t i = 0; i < shape.succs.size(); ++i) {
    const std::vector<int> &succs = shape.succs[i];
    lir_function *ok = nullptr;
    if (succs.empty()) {
      ok = static_cast<int>(i) == exitBlock ? lir_block_set_return(ctx, blocks[i], 0, nullptr) : fn;
    } else if (succs.size() == 1) {
      ok = lir_block_set_terminator(ctx, blocks[i], LIR_TERM_BRANCH, nullptr, blocks[succs[0]], nullptr);
    } else {
      // The condition is a compare without operands, placed in the branching block, so such a
      // block already holds a node when the caller gets it. Successors past the second are
      // ignored.
      lir_node *cond = node(blocks[i], kOpCompare, kB32);
      ok = cond ? lir_block_set_terminator(ctx, blocks[i], LIR_TERM_BRANCH, cond, blocks[succs[0]], blocks[succs[1]])
                : nullptr;
    }
    if (!ok)
      return {};
  }
  return blocks;
}

// Operand i goes into slot i. If setting one fails, null is returned but the node remains in its
// block.
lir_node *IrModule::node(lir_block *block, lir_opcode opcode, lir_type type, std::vector<lir_node *> operands) {
  lir_node *n = lir_node_new(block, opcode, type);
  if (!n)
    return nullptr;
  for (size_t i = 0; i < operands.size(); ++i)
    if (!lir_node_set_operand(n, static_cast<uint32_t>(i), operands[i]))
      return nullptr;
  return n;
}

lir_node *IrModule::store(lir_block *block, std::vector<lir_node *> operands) {
  lir_node *n = node(block, kOpStore, 0, std::move(operands));
  if (n)
    lir_node_pin_at_block_end(n, block);
  return n;
}

// Reads "1,3-5" as 1, 3, 4 and 5, with both ends of a range included. Empty text gives an empty
// set; an item without a number makes stoul throw.
std::set<uint32_t> numberSet(const std::string &text) {
  std::set<uint32_t> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    size_t dash = item.find('-');
    uint32_t lo = std::stoul(item.substr(0, dash));
    uint32_t hi = dash == std::string::npos ? lo : std::stoul(item.substr(dash + 1));
    for (uint32_t n = lo; n <= hi; ++n)
      out.insert(n);
  }
  return out;
}

std::vector<lir_node *> blockNodes(const lir_block *block) {
  std::vector<lir_node *> out;
  for (lir_node *n = block->first; n; n = n->next)
    out.push_back(n);
  return out;
}

// List 1 of a block holds its leaving edges, chained through next[1] with the target in ends[1];
// predecessors uses index 0 throughout. The cast back from graph node to block requires graph to
// sit at the very start of lir_block.
std::vector<lir_block *> successors(const lir_block *block) {
  std::vector<lir_block *> out;
  for (const lir_edge *e = block->graph.lists[0][1]; e; e = e->next[1])
    out.push_back(reinterpret_cast<lir_block *>(e->ends[1]));
  return out;
}

std::vector<lir_block *> predecessors(const lir_block *block) {
  std::vector<lir_block *> out;
  for (const lir_edge *e = block->graph.lists[0][0]; e; e = e->next[0])
    out.push_back(reinterpret_cast<lir_block *>(e->ends[0]));
  return out;
}

std::vector<lir_block *> blocksInCreationOrder(const lir_function *fn) {
  std::vector<lir_block *> out;
  for (lir_graph_node *b = fn->cfg->blocks->node_list; b; b = b->next)
    out.push_back(reinterpret_cast<lir_block *>(b));
  // Gives creation order provided that new blocks are put at the head of node_list.
  std::reverse(out.begin(), out.end());
  return out;
}

namespace {

bool inList(const lir_edge *edge, const lir_graph_node *node, uint32_t list) {
  for (const lir_edge *e = node->lists[edge->kind][list]; e; e = e->next[list])
    if (e == edge)
      return true;
  return false;
}

// In list l the node itself must be at ends[1 - l] and the neighbour at ends[l], so list 0 holds
// arriving edges and list 1 leaving ones. The neighbour must carry the same edge in its opposite
// list. That search is skipped if the near side is already wrong.
void checkEdges(std::ostringstream &out, const lir_graph_node *node, uint32_t kinds, const char *what, uint32_t id) {
  for (uint32_t kind = 0; kind < kinds; ++kind)
    for (uint32_t l = 0; l < 2; ++l)
      for (const lir_edge *e = node->lists[kind][l]; e; e = e->next[l]) {
        if (e->kind != kind || e->ends[1 - l] != node)
          out << what << " " << id << ": edge " << e->id << " in the wrong list\n";
        else if (!inList(e, e->ends[l], 1 - l))
          out << what << " " << id << ": edge " << e->id << " missing from its far end's list\n";
        if (e->pair && e->pair->pair != e)
          out << what << " " << id << ": edge " << e->id << " paired one way only\n";
      }
}

bool removableOrdered(const lir_node *n) { return lir_opcode_is_removable_ordered(n->opcode); }

} // namespace

// Findings are collected instead of stopping at the first. Nodes of all blocks are gathered before
// operands are checked, since an operand may be in a block visited later.
std::string verifyFunction(const lir_function *fn) {
  std::ostringstream out;
  std::set<const lir_node *> live;
  std::vector<const lir_node *> all;
  for (lir_graph_node *b = fn->cfg->blocks->node_list; b; b = b->next) {
    const lir_block *block = reinterpret_cast<const lir_block *>(b);
    checkEdges(out, &block->graph, 1, "block", block->graph.id);
    uint32_t count = 0;
    const lir_node *prev = nullptr;
    bool pastPhis = false;
    for (const lir_node *n = block->first; n; prev = n, n = n->next, ++count) {
      live.insert(n);
      all.push_back(n);
      if (n->prev != prev || n->block != block)
        out << "node " << n->graph.id << ": broken block links\n";
      if (n->opcode == LIR_OP_PHI) {
        if (pastPhis)
          out << "node " << n->graph.id << ": phi after a non-phi\n";
        if (n->order_key != 0)
          out << "node " << n->graph.id << ": phi with key " << n->order_key << "\n";
      } else {
        // Phis come first with key 0, and the other nodes follow with strictly rising keys above
        // 0. Keys 0,0,1,2 pass; 0,1,1 is reported.
        if ((prev && prev->opcode != LIR_OP_PHI && prev->order_key >= n->order_key) || n->order_key == 0)
          out << "node " << n->graph.id << ": key " << n->order_key << " not increasing\n";
        pastPhis = true;
      }
    }
    // After the loop prev is the final node, or null for an empty block, whose last must then be
    // null too.
    if (block->last != prev || count != block->node_count)
      out << "block " << block->graph.id << ": broken node list ends or count\n";
    // The control node is not on the block's node list. It joins all for the edge checks but not
    // live, so using it as an operand is reported.
    if (block->control) {
      all.push_back(block->control);
      if (block->control->queue_state != LIR_QUEUE_UNTRACKED || block->control->graph.lists[0][1])
        out << "block " << block->graph.id << ": control node tracked or used\n";
    }
  }
  std::set<uint32_t> ids;
  for (const lir_node *n : all) {
    uint32_t id = n->graph.id;
    // Ids 0 and 1 are not accepted for nodes, and blocks are not part of this uniqueness check.
    if (id < 2 || !ids.insert(id).second)
      out << "node " << id << ": id not unique\n";
    checkEdges(out, &n->graph, 2, "node", id);
    std::set<uint32_t> slots;
    for (const lir_edge *e = n->graph.lists[LIR_EDGE_DATA][0]; e; e = e->next[0]) {
      const auto *d = reinterpret_cast<const lir_node_edge *>(e);
      const auto *src = reinterpret_cast<const lir_node *>(e->ends[0]);
      if (!live.count(src))
        out << "node " << id << ": operand " << src->graph.id << " is not in any block\n";
      if (d->phi_input) {
        if (n->opcode != LIR_OP_PHI)
          out << "node " << id << ": phi input into a non-phi\n";
        else if (!d->cfg_edge || d->cfg_edge->ends[1] != &n->block->graph)
          out << "node " << id << ": phi input along an edge into another block\n";
        // Phi inputs skip the slot and order checks below; around a loop, an input may come from a
        // node further down the same block.
        continue;
      }
      if (n->opcode == LIR_OP_PHI)
        out << "node " << id << ": phi with an operand slot\n";
      if (!slots.insert(d->slot).second)
        out << "node " << id << ": slot " << d->slot << " used twice\n";
      // Order is compared only within a block, so whether an operand in another block dominates
      // its use is not tested. Phis have key 0 and control nodes are off the list, which is why
      // keys say nothing about them.
      if (n->opcode != LIR_OP_PHI && n->opcode != LIR_OP_CONTROL && src->block == n->block &&
          src->opcode != LIR_OP_PHI && src->order_key >= n->order_key)
        out << "node " << id << ": operand " << src->graph.id << " (key " << src->order_key << ", opcode "
            << src->opcode << ") stands after it (key " << n->order_key << ", opcode " << n->opcode << ")\n";
    }
    for (const lir_edge *e = n->graph.lists[LIR_EDGE_ORDER][0]; e; e = e->next[0]) {
      const auto *src = reinterpret_cast<const lir_node *>(e->ends[0]);
      if (src->block == n->block && src->order_key >= n->order_key)
        out << "node " << id << ": ordering predecessor " << src->graph.id << " stands after it\n";
    }
    if (n->opcode == LIR_OP_CONTROL)
      continue;
    bool used = n->graph.lists[LIR_EDGE_DATA][1] != nullptr;
    // Data uses alone count as uses; ordering edges do not keep a node off the worklist. An unused
    // ordered node that is not removable passes whether queued or not.
    bool shouldQueue = !used && (!(n->flags & LIR_NODE_ORDERED) || removableOrdered(n));
    bool queued = n->queue_state == LIR_QUEUE_ON_WORKLIST;
    if (used && queued)
      out << "node " << id << ": on the worklist with uses\n";
    if (shouldQueue && !queued)
      out << "node " << id << ": unused and removable but off the worklist\n";
  }
  // The worklist holds exactly the nodes in state 2, linked both ways.
  size_t onList = 0;
  const lir_node *prev = nullptr;
  for (const lir_node *n = fn->worklist_head; n; prev = n, n = n->wl_next, ++onList) {
    if (n->wl_prev != prev || n->queue_state != LIR_QUEUE_ON_WORKLIST)
      out << "worklist: broken at node " << n->graph.id << "\n";
    // Stops a list that loops back on itself, which would otherwise never end.
    if (onList > all.size())
      break;
  }
  if (fn->worklist_tail != prev)
    out << "worklist: wrong tail\n";
  // Comparing totals catches a node whose state says queued but which the walk above never met.
  size_t inState = 0;
  for (const lir_node *n : all)
    inState += n->queue_state == LIR_QUEUE_ON_WORKLIST;
  if (inState != onList)
    out << "worklist: " << onList << " listed, " << inState << " in state 2\n";
  return out.str();
}

// Covers the functions on the module's list and heads each report with the function name. The
// fixture compares the result with an empty string after each test.
std::string verifyModule(const lir_module *module) {
  std::string out;
  for (const lir_list_cell *cell = module->function_list; cell; cell = cell->next) {
    const auto *fn = static_cast<const lir_function *>(cell->item);
    std::string one = verifyFunction(fn);
    if (!one.empty())
      out += std::string(fn->name) + ":\n" + one;
  }
  return out;
}

} // namespace lir_test
