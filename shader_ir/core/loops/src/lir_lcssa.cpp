// Loop-closed SSA: every value of a loop used after it reaches its outside users through phis at the loop's exit
// blocks (and where the exit paths join), placed at the iterated dominance frontier and renamed along the
// dominator tree.
#include <vector>

#include "cutils_map.h"
#include "lir_build.h"
#include "lir_loop.h"

namespace {

// The state for closing one value. The two maps hold the same pairs in both directions and must be
// filled together: blockPhi finds the definition a block starts with, and phiBlock tells the phis
// placed for this value from those the function already had.
struct Closing {
  lir_context *context;
  cutils_ptr_map *blockPhi;
  cutils_ptr_map *phiBlock;
  lir_node *value;
  std::vector<lir_node *> users; // users that are not phis
};

lir_node *mappedPhi(cutils_ptr_map *map, const lir_block *block) {
  void *phi = nullptr;
  return cutils_ptr_map_get(map, block, &phi) == 0 ? static_cast<lir_node *>(phi) : nullptr;
}

// A phi for the value at the head of the block; a second exit edge into the same block reuses it.
bool placePhi(Closing &c, lir_block *block, lir_node **phi) {
  if ((*phi = mappedPhi(c.blockPhi, block)))
    return true;
  *phi = lir_build_phi_typed(c.context, block, c.value->type);
  // The phi has no inputs yet; rewriteOutsideUses adds one for each incoming edge it walks.
  return *phi && cutils_ptr_map_insert(c.blockPhi, block, *phi) == 0 && cutils_ptr_map_insert(c.phiBlock, *phi, block) == 0;
}

// The blocks of a set, taken out before the set's owner changes.
std::vector<lir_block *> blocksOf(const cmpbe_ptrset *set) {
  std::vector<lir_block *> out;
  cmpbe_ptrset_iter it;
  cmpbe_ptrset_iter_init(&it, set);
  while (void *b = cmpbe_ptrset_iter_next(&it))
    out.push_back(static_cast<lir_block *>(b));
  return out;
}

} // namespace

// A placed phi is itself a new definition, so its block's frontier needs phis as well, hence the
// recursion. A block already in the map is skipped, which also ends the recursion when a block
// lies in its own frontier.
int lir_loop_place_exit_phis(lir_context *context, cutils_ptr_map *block_phi, cutils_ptr_map *phi_block,
                             lir_type type, lir_block *block) {
  cmpbe_ptrset *frontier = lir_block_dom_frontier(block);
  if (!frontier)
    return 1;
  for (lir_block *f : blocksOf(frontier)) {
    if (cutils_ptr_map_contains(block_phi, f))
      continue;
    lir_node *phi = lir_build_phi_typed(context, f, type);
    if (!phi || cutils_ptr_map_insert(block_phi, f, phi) != 0 || cutils_ptr_map_insert(phi_block, phi, f) != 0 ||
        !lir_loop_place_exit_phis(context, block_phi, phi_block, type, f))
      return 0;
  }
  return 1;
}

// Walks the dominator tree from the top down. reaching is the definition valid at the end of the
// block: the value in its own block, a placed phi in the phi's block, otherwise whatever the
// dominator passed down, and null where there is none yet. It is passed by value, so siblings do
// not affect each other.
static int rewriteOutsideUses(Closing &c, lir_block *block, lir_node *reaching) {
  if (block == c.value->block)
    reaching = c.value;
  else if (lir_node *phi = mappedPhi(c.blockPhi, block))
    reaching = phi;
  if (reaching && reaching != c.value)
    for (lir_node *user : c.users) {
      if (user->block != block)
        continue;
      // A user may read the value more than once, as add(v, v) does. The edges are gathered before
      // any of them is retargeted, so the walk does not depend on links that change.
      std::vector<lir_edge *> edges;
      for (lir_edge *e = user->graph.lists[LIR_EDGE_DATA][0]; e; e = e->next[0])
        if (e->ends[0] == &c.value->graph)
          edges.push_back(e);
      for (lir_edge *e : edges)
        lir_edge_retarget_source(e, reaching);
    }
  // Phi inputs are handled here, from the predecessor, because a phi reads its input at the end of
  // the block the edge leaves.
  for (lir_edge *succ = block->graph.lists[0][1]; succ; succ = succ->next[1]) {
    auto *target = reinterpret_cast<lir_block *>(succ->ends[1]);
    for (lir_node *phi = target->first; phi && phi->opcode == LIR_OP_PHI; phi = phi->next) {
      if (cutils_ptr_map_contains(c.phiBlock, phi)) {
        // A path on which the value was never defined still needs an input for the placed phi, so
        // it brings an undefined node.
        lir_node *input = reaching;
        if (!input && !(input = lir_build_node(c.context, block, LIR_OP_UNDEF, c.value->type)))
          return 0;
        if (!lir_phi_add_incoming(c.context, target, phi, input, block))
          return 0;
        continue;
      }
      if (!reaching || reaching == c.value)
        continue;
      for (lir_edge *e = phi->graph.lists[LIR_EDGE_DATA][0]; e; e = e->next[0]) {
        auto *data = reinterpret_cast<lir_node_edge *>(e);
        // Matching the CFG edge changes only the input for this edge; the same phi may read the
        // value along other edges, where another definition can reach.
        if (data->phi_input && data->cfg_edge == succ && e->ends[0] == &c.value->graph) {
          lir_edge_retarget_source(e, reaching);
          break;
        }
      }
    }
  }
  cmpbe_ptrset *children = lir_block_dom_children(block);
  if (!children)
    return 1;
  for (lir_block *k : blocksOf(children))
    if (!rewriteOutsideUses(c, k, reaching))
      return 0;
  return 1;
}

int lir_loop_make_lcssa(lir_context *context, lir_loop *loop, cmpbe_mempool *pool) {
  lir_function *function = loop->header->function;
  // Placement reads the dominance frontiers, so they must be computed before the first phi is
  // placed.
  if (!lir_function_compute_dom_frontiers(pool, function, 0))
    return 0;
  cmpbe_ptrset blocks;
  cmpbe_ptrset_init(&blocks, pool);
  if (!lir_loop_collect_all_blocks_nested(&blocks, loop))
    return 0;
  std::vector<lir_block *> loopBlocks = blocksOf(&blocks);
  // Closing a value adds nodes but no blocks or CFG edges, so this list holds for every value of
  // the loop.
  std::vector<std::pair<lir_block *, lir_block *>> exits; // exiting block, target
  for (lir_block *b : loopBlocks)
    for (lir_edge *e = b->graph.lists[0][1]; e; e = e->next[1]) {
      auto *target = reinterpret_cast<lir_block *>(e->ends[1]);
      if (!cmpbe_ptrset_contains(&blocks, target))
        exits.push_back({b, target});
    }
  for (lir_block *b : loopBlocks)
    for (lir_node *node = b->first; node; node = node->next) {
      bool usedOutside = false;
      for (lir_edge *e = node->graph.lists[LIR_EDGE_DATA][1]; e && !usedOutside; e = e->next[1]) {
        auto *user = reinterpret_cast<lir_node *>(e->ends[1]);
        // A phi counts as a use in its own block, not in the predecessor it reads from.
        usedOutside = user->block && !cmpbe_ptrset_contains(&blocks, user->block);
      }
      if (!usedOutside)
        continue;
      // The maps start empty for each value, since a phi placed for one value cannot stand for
      // another.
      cutils_ptr_map blockPhi, phiBlock;
      cutils_ptr_map_init(&blockPhi, pool, cmpbe_mempool_alloc_cb, nullptr);
      cutils_ptr_map_init(&phiBlock, pool, cmpbe_mempool_alloc_cb, nullptr);
      Closing c{context, &blockPhi, &phiBlock, node, {}};
      for (auto &[exiting, target] : exits) {
        // Where the value does not dominate the exiting block it may be undefined, so that exit
        // asks for no phi of its own.
        if (!lir_block_dominates_rec(node->block, exiting))
          continue;
        lir_node *phi;
        if (!placePhi(c, target, &phi) ||
            !lir_loop_place_exit_phis(context, &blockPhi, &phiBlock, node->type, target))
          return 0;
      }
      // A user with two edges from the value is listed twice; the second visit finds no edge left
      // to move.
      for (lir_edge *e = node->graph.lists[LIR_EDGE_DATA][1]; e; e = e->next[1]) {
        auto *user = reinterpret_cast<lir_node *>(e->ends[1]);
        if (user->opcode != LIR_OP_PHI)
          c.users.push_back(user);
      }
      // Starting at the function's entry, not the loop header, also covers paths that bypass the
      // loop and meet a placed phi.
      if (!rewriteOutsideUses(c, function->cfg->entry, nullptr))
        return 0;
    }
  return 1;
}
