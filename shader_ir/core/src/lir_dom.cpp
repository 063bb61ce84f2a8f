// Dominance, post-dominance and frontiers over depth-first post-order numbers (iterative intersection).
//
// Blocks the walk does not reach take no part: they have no number, no immediate (post-)dominator and are in no
// set; edges from them are skipped and queries about them answer false or null.
#include "lir_internal.h"

namespace {

// Dominance is kept in two separate forms. The first lives in the blocks' own idom, postorder and
// frontier fields and covers the forward direction; the second lives in per-block records with
// half 0 for dominance from the entry and half 1 for post-dominance from the exit. Both number
// blocks in post-order, iterate immediate dominators to a fixed point and then derive frontiers
// from them. Queries read the stored results and compute nothing, so the matching compute function
// has to run first and again after the graph changes.
bool numbered(const lir_block *block) { return block && block->postorder >= 0 && block->idom; }

// Climbs from whichever block has the lower number until both meet. A dominator has a higher
// post-order number than the blocks below it, so the climb moves towards the entry. In a diamond
// with entry 3, arms 2 and 1 and join 0, the arms meet at 3.
lir_block *intersect(lir_block *a, lir_block *b) {
  while (a != b) {
    while (a->postorder < b->postorder) {
      a = a->idom;
      if (!a)
        return nullptr;
    }
    while (b->postorder < a->postorder) {
      b = b->idom;
      if (!b)
        return nullptr;
    }
  }
  return a;
}

// Adds b to the frontier of every block from each reached predecessor up to b's immediate dominator.
int addFrontier(lir_block *b) {
  const lir_edge *preds = b->graph.lists[0][0];
  // With fewer than two incoming edges the block is no join and goes into no frontier.
  if (!preds || !preds->next[0])
    return 1;
  for (const lir_edge *edge = preds; edge; edge = edge->next[0]) {
    lir_block *runner = lirp_as_block(edge->ends[0]);
    if (!numbered(runner))
      continue;
    // The blocks passed on the way dominate this predecessor but not b strictly, which is what
    // puts b in their frontier. In a diamond the join lands in the frontier of both arms, and the
    // walk stops at the entry.
    while (runner && runner != b->idom) {
      if (!cmpbe_ptrset_insert(runner->frontier, b))
        return 0;
      // The entry is its own immediate dominator, so the climb must end there or it would loop
      // forever.
      runner = runner->idom == runner ? nullptr : runner->idom;
    }
  }
  return 1;
}

} // namespace

lir_block *lir_block_common_dominator(lir_block *a, lir_block *b) {
  if (!numbered(a) || !numbered(b))
    return nullptr;
  return intersect(a, b);
}

int lir_block_dominates(const lir_block *a, const lir_block *b) {
  // A block dominates itself, even one the walk did not reach.
  if (a == b)
    return 1;
  if (!numbered(a) || !numbered(b))
    return 0;
  const lir_block *entry = b->function->cfg->entry;
  if (b == entry)
    return 0;
  for (const lir_block *r = b->idom; r; r = r->idom) {
    if (r == a)
      return 1;
    // The entry's idom is itself, so without this exit the loop would not end when a is not on the
    // chain.
    if (r == entry)
      return 0;
  }
  return 0;
}

int lir_function_compute_dominators(cmpbe_mempool *pool, lir_function *function) {
  // Results are reused while this flag is set; whoever changes the graph must clear it to get a
  // new computation.
  if (function->dominators_valid)
    return 1;
  lir_cfg *cfg = function->cfg;
  if (!cfg)
    return 0;
  for (lir_graph_node *b = cfg->blocks->node_list; b; b = b->next) {
    lir_block *block = lirp_as_block(b);
    block->idom = nullptr;
    // Blocks the walk misses keep -1 and a null idom, which is how numbered recognises them.
    block->postorder = -1;
    block->frontier = cmpbe_ptrset_new(pool);
    if (!block->frontier)
      return 0;
  }
  if (!lir_cfg_number_postorder(cfg, pool))
    return 0;
  lir_block *entry = cfg->entry;
  // Without an entry there is nothing to dominate; the empty result still counts as valid.
  if (!entry) {
    function->dominators_valid = 1;
    return 1;
  }
  // Seeds the iteration: the entry is the first block to pass numbered, and the others get their
  // dominators from it.
  entry->idom = entry;
  for (bool changed = true; changed;) {
    changed = false;
    // Going down the post-order visits a block after its predecessors, except along back edges.
    // Those are why the pass repeats until no idom changes.
    for (uint32_t i = cfg->block_count; i-- > 0;) {
      lir_block *block = cfg->postorder[i];
      if (block == entry)
        continue;
      // The first predecessor that already has a dominator, met with every other such predecessor.
      lir_block *candidate = nullptr;
      for (const lir_edge *edge = block->graph.lists[0][0]; edge; edge = edge->next[0]) {
        lir_block *pred = lirp_as_block(edge->ends[0]);
        // A predecessor without an idom yet, such as a loop latch on the first pass, is left out
        // and taken into account on a later pass.
        if (!numbered(pred))
          continue;
        candidate = candidate ? intersect(pred, candidate) : pred;
      }
      if (candidate && candidate != block->idom) {
        block->idom = candidate;
        changed = true;
      }
    }
  }
  // Frontiers are built from the final idoms, so this has to follow the loop.
  for (uint32_t i = 0; i < cfg->block_count; ++i)
    if (!addFrontier(cfg->postorder[i]))
      return 0;
  function->dominators_valid = 1;
  return 1;
}

// Fills frontiers from the idoms and numbering already stored in the blocks; it computes neither.
int lir_function_recompute_frontiers(lir_cfg *cfg) {
  for (uint32_t i = 0; i < cfg->block_count; ++i)
    if (!addFrontier(cfg->postorder[i]))
      return 0;
  return 1;
}

// Returns an array indexed by post-order number: the set at a block's number holds the blocks it
// immediately dominates. The array comes from the pool and is valid for the current numbering.
cmpbe_ptrset *lir_cfg_dom_children_sets(cmpbe_mempool *pool, lir_cfg *cfg) {
  uint32_t n = cfg->block_count;
  auto *sets = static_cast<cmpbe_ptrset *>(cmpbe_mempool_alloc(pool, (n ? n : 1) * sizeof(cmpbe_ptrset)));
  if (!sets)
    return nullptr;
  for (uint32_t i = 0; i < n; ++i)
    cmpbe_ptrset_init(&sets[i], pool);
  for (uint32_t i = 0; i < n; ++i) {
    lir_block *block = cfg->postorder[i];
    // The entry is skipped because it is its own idom and would become its own child.
    if (block == cfg->entry || !block->idom)
      continue;
    if (!cmpbe_ptrset_insert(&sets[block->idom->postorder], block))
      return nullptr;
  }
  return sets;
}

// ---- the per-block records with their forward and reverse halves ----

namespace {

// Gives null for a block without a record or one the walk in direction d did not list, so callers
// can treat both as unknown.
lir_dom_half *half(const lir_block *block, uint32_t d) {
  if (!block || !block->dom || block->dom->half[d].number < 0)
    return nullptr;
  return &block->dom->half[d];
}

// The same climb as intersect, in either direction. Both arguments must be listed in half d, since
// their numbers are read without a null check.
lir_block *intersectHalf(lir_block *a, lir_block *b, uint32_t d) {
  while (a != b) {
    while (a && b && half(a, d)->number < half(b, d)->number)
      a = half(a, d)->immediate;
    while (a && b && half(b, d)->number < half(a, d)->number)
      b = half(b, d)->immediate;
    if (!a || !b)
      return nullptr;
  }
  return a;
}

// The edges a block's dominator in half d is computed from: predecessors forward, successors in reverse.
const lir_edge *towardsStart(const lir_block *block, uint32_t d) { return block->graph.lists[0][d == 0 ? 0 : 1]; }
// Must use the same list index as towardsStart: an edge is linked into its target's and its
// source's list separately.
const lir_edge *nextTowardsStart(const lir_edge *edge, uint32_t d) { return edge->next[d == 0 ? 0 : 1]; }
lir_block *otherEnd(const lir_edge *edge, uint32_t d) { return lirp_as_block(edge->ends[d == 0 ? 0 : 1]); }

// A neighbour counts when the walk listed it and it already has an immediate block.
bool reached(const lir_block *block, uint32_t d) {
  const lir_dom_half *h = half(block, d);
  return h && h->immediate;
}

// Looks for target strictly above from. The start block points to itself, so end has to be that
// start block for the walk to finish. The from block must be listed in half d.
bool chainReaches(const lir_block *from, const lir_block *target, const lir_block *end, uint32_t d) {
  for (const lir_block *r = half(from, d)->immediate; r; r = half(r, d)->immediate) {
    if (r == target)
      return true;
    if (r == end)
      return false;
  }
  return false;
}

} // namespace

// Rebuilds one half for all blocks: numbers from the start, immediates by iteration, then
// frontiers and children. Returns 0 when memory or a graph mark cannot be had.
int lir_cfg_compute_dom_half(cmpbe_mempool *pool, lir_function *function, uint32_t block_count, uint32_t d) {
  lir_cfg *cfg = function->cfg;
  for (lir_graph_node *b = cfg->blocks->node_list; b; b = b->next) {
    lir_block *block = lirp_as_block(b);
    // An existing record is kept and just half d is reset, so the other direction's results
    // survive.
    if (!block->dom) {
      block->dom = static_cast<lir_dom_record *>(cmpbe_mempool_alloc(pool, sizeof(lir_dom_record)));
      if (!block->dom)
        return 0;
    }
    block->dom->half[d].number = -1;
    block->dom->half[d].immediate = nullptr;
  }
  lir_block *start = d == 0 ? cfg->entry : cfg->exit;
  // With no start block everything stays at -1, and queries on this half find nothing.
  if (!start)
    return 1;
  lir_mark mark = lir_graph_new_mark(cfg->blocks);
  if (mark == LIR_MARK_NONE)
    return 0;
  uint32_t count = block_count;
  lir_graph_node **order = lir_graph_postorder(pool, cfg->blocks, 0, &start->graph, d == 0 ? 1 : 0, mark, &count);
  lir_graph_release_mark(cfg->blocks, mark);
  if (!order)
    return 0;
  if (count > block_count)
    count = block_count;
  // Valid because the graph node is the first member of a block, so both have the same address.
  auto *list = reinterpret_cast<lir_block **>(order);
  for (uint32_t i = 0; i < count; ++i) {
    lir_dom_half &h = list[i]->dom->half[d];
    h.number = static_cast<int32_t>(i);
    // Sets are initialised for listed blocks alone; half hides those of the others by their number
    // of -1.
    cmpbe_ptrset_init(&h.frontier, pool);
    cmpbe_ptrset_init(&h.children, pool);
  }
  // The start is its own immediate, which makes it the first block that reached accepts.
  start->dom->half[d].immediate = start;
  for (bool changed = true; changed;) {
    changed = false;
    for (uint32_t i = count; i-- > 0;) {
      lir_block *block = list[i];
      if (block == start)
        continue;
      lir_block *candidate = nullptr;
      for (const lir_edge *edge = towardsStart(block, d); edge; edge = nextTowardsStart(edge, d)) {
        lir_block *other = otherEnd(edge, d);
        if (!reached(other, d))
          continue;
        candidate = candidate ? intersectHalf(other, candidate, d) : other;
      }
      if (candidate && candidate != block->dom->half[d].immediate) {
        block->dom->half[d].immediate = candidate;
        changed = true;
      }
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    lir_block *block = list[i];
    const lir_edge *first = towardsStart(block, d);
    // As in the forward version, just joins matter; in reverse a join is a block with several
    // successors.
    if (!first || !nextTowardsStart(first, d))
      continue;
    lir_block *own = block->dom->half[d].immediate;
    for (const lir_edge *edge = first; edge; edge = nextTowardsStart(edge, d)) {
      lir_block *runner = otherEnd(edge, d);
      if (!reached(runner, d))
        continue;
      while (runner && runner != own) {
        if (!cmpbe_ptrset_insert(&runner->dom->half[d].frontier, block))
          return 0;
        lir_block *up = runner->dom->half[d].immediate;
        // Turns the start's link to itself into null so that the walk ends.
        runner = up == runner ? nullptr : up;
      }
    }
  }
  for (lir_graph_node *b = cfg->blocks->node_list; b; b = b->next) {
    lir_block *block = lirp_as_block(b);
    lir_block *up = block->dom->half[d].immediate;
    // The start is left out, as it would otherwise be listed as its own child.
    if (block != start && up && !cmpbe_ptrset_insert(&up->dom->half[d].children, block))
      return 0;
  }
  return 1;
}

int lir_function_compute_dom_frontiers(cmpbe_mempool *pool, lir_function *function, int with_reverse) {
  function->forward_dom_valid = 1;
  if (with_reverse)
    function->reverse_dom_valid = 1;
  uint32_t n = 0;
  for (lir_graph_node *b = function->cfg->blocks->node_list; b; b = b->next, ++n) {
    lir_block *block = lirp_as_block(b);
    // New records replace the old ones, so set pointers obtained from earlier queries do not show
    // the new results.
    block->dom = static_cast<lir_dom_record *>(cmpbe_mempool_alloc(pool, sizeof(lir_dom_record)));
    if (!block->dom)
      return 0;
  }
  if (!lir_cfg_compute_dom_half(pool, function, n, 0))
    return 0;
  return !with_reverse || lir_cfg_compute_dom_half(pool, function, n, 1);
}

void lir_function_invalidate_dom_frontiers(lir_function *function) {
  function->forward_dom_valid = 0;
  function->reverse_dom_valid = 0;
}

lir_block *lir_block_idom_rec(const lir_block *block) {
  const lir_dom_half *h = half(block, 0);
  // For the entry this is the entry itself, not null, so a loop climbing the tree has to test for
  // that.
  return h ? h->immediate : nullptr;
}

lir_block *lir_block_ipostdom(const lir_block *block) {
  const lir_dom_half *h = half(block, 1);
  return h ? h->immediate : nullptr;
}

cmpbe_ptrset *lir_block_dom_frontier(const lir_block *block) {
  lir_dom_half *h = half(block, 0);
  return h ? &h->frontier : nullptr;
}

cmpbe_ptrset *lir_block_postdom_frontier(const lir_block *block) {
  lir_dom_half *h = half(block, 1);
  return h ? &h->frontier : nullptr;
}

cmpbe_ptrset *lir_block_dom_children(const lir_block *block) {
  lir_dom_half *h = half(block, 0);
  return h ? &h->children : nullptr;
}

cmpbe_ptrset *lir_block_postdom_children(const lir_block *block) {
  lir_dom_half *h = half(block, 1);
  return h ? &h->children : nullptr;
}

lir_block *lir_block_common_dominator_rec(lir_block *a, lir_block *b) {
  // Both blocks need an immediate in this half, because intersectHalf reads their numbers
  // directly.
  if (!reached(a, 0) || !reached(b, 0))
    return nullptr;
  return intersectHalf(a, b, 0);
}

lir_block *lir_block_common_postdominator(lir_block *a, lir_block *b) {
  if (!reached(a, 1) || !reached(b, 1))
    return nullptr;
  return intersectHalf(a, b, 1);
}

int lir_block_dominates_rec(const lir_block *a, const lir_block *b) {
  if (a == b)
    return 1;
  const lir_block *entry = b->function->cfg->entry;
  // Nothing but the entry itself dominates the entry, and that case was answered above.
  if (!reached(a, 0) || !reached(b, 0) || b == entry)
    return 0;
  return chainReaches(b, a, entry, 0);
}

int lir_block_postdominates(const lir_block *a, const lir_block *b) {
  if (a == b)
    return 1;
  const lir_block *exit = b->function->cfg->exit;
  if (!reached(a, 1) || !reached(b, 1) || b == exit)
    return 0;
  return chainReaches(b, a, exit, 1);
}

// True when a dominates b and b post-dominates a, so whenever one runs the other does too. The
// order of arguments matters: with a below b the first chain test fails.
int lir_block_control_equivalent(const lir_block *a, const lir_block *b) {
  if (a == b)
    return 1;
  const lir_cfg *cfg = b->function->cfg;
  if (b == cfg->entry || !reached(a, 0) || !reached(b, 0))
    return 0;
  if (!chainReaches(b, a, cfg->entry, 0))
    return 0;
  // The exit has no post-dominator besides itself, so a at the exit cannot have b above it. This
  // half also has to be computed, or the answer is 0.
  if (a == cfg->exit || !reached(a, 1) || !reached(b, 1))
    return 0;
  return chainReaches(a, b, cfg->exit, 1);
}
