// Loop nesting forest (Havlak), block-set collectors and loop queries.
#include "lir_loop.h"

#include <unordered_map>
#include <vector>

#include "lir_const.h"

namespace {

// The values are ranked: while one block is examined, a later assignment may replace a weaker one,
// so a header with both a self edge and a longer cycle ends as kReducible or kIrreducible, not
// kSelf.
enum : uint8_t { kNonHeader, kSelf, kReducible, kIrreducible };

// The casts from graph node to block work because the graph node sits at the block's own address;
// phiInputFrom relies on the same layout when it compares ends[0] with &from->graph.
lir_block *edgeSource(const lir_edge *edge) { return reinterpret_cast<lir_block *>(edge->ends[0]); }
lir_block *edgeTarget(const lir_edge *edge) { return reinterpret_cast<lir_block *>(edge->ends[1]); }

// Returns null when the pool is exhausted. Depth, and the parent of loops below the root, are
// filled in later, so a fresh record is not ready for queries.
lir_loop *newLoop(cmpbe_mempool *pool, uint32_t kind, lir_block *header) {
  auto *loop = static_cast<lir_loop *>(cmpbe_mempool_alloc(pool, sizeof(lir_loop)));
  if (!loop)
    return nullptr;
  loop->kind = kind;
  loop->header = header;
  cmpbe_ptrset_init(&loop->blocks, pool);
  cmpbe_ptrset_init(&loop->children, pool);
  return loop;
}

// Stops at the first member for which f returns false and then returns false itself; an empty set
// gives true. The collectors below use this to pass a failed insertion straight up.
template <typename F> bool eachMember(const cmpbe_ptrset *set, F f) {
  cmpbe_ptrset_iter it;
  cmpbe_ptrset_iter_init(&it, set);
  while (void *member = cmpbe_ptrset_iter_next(&it))
    if (!f(member))
      return false;
  return true;
}

} // namespace

// Two passes: the first finds the root, the second points the nodes on the path directly at it.
// With parent[5] = 3, parent[3] = 2 and parent[2] = 2, a lookup of 5 returns 2 and leaves
// parent[5] = 2. The root's identity matters to the caller, which uses it as the header standing
// for a collapsed loop.
uint32_t lir_union_find_root(uint32_t *parent, uint32_t index) {
  uint32_t root = index;
  while (parent[root] != root)
    root = parent[root];
  while (parent[index] != root) {
    uint32_t next = parent[index];
    parent[index] = root;
    index = next;
  }
  return root;
}

// Recurses from the given loop downwards and makes each block's loop field name the innermost loop
// that holds it.
void lir_loop_assign_depths(lir_loop *loop, uint32_t depth) {
  loop->depth = depth;
  loop->header->loop = loop;
  eachMember(&loop->blocks, [&](void *b) {
    static_cast<lir_block *>(b)->loop = loop;
    return true;
  });
  // Children must come after the loop's own blocks. A nested header is also a member of the
  // enclosing loop's block set, so the line above has just pointed it at the outer loop, and the
  // child's call now points it at its own.
  eachMember(&loop->children, [&](void *c) {
    lir_loop_assign_depths(static_cast<lir_loop *>(c), depth + 1);
    return true;
  });
}

// Numbers the blocks in preorder, sorts their incoming edges into back edges and others, collapses
// loops from the inside out, and then builds the records. Returns the root, or null when
// dominators or an allocation fail; function->loops is replaced only on success. Blocks the entry
// does not reach keep whatever loop field they had.
lir_loop *lir_function_compute_loops(cmpbe_mempool *pool, lir_function *function) {
  if (!lir_function_compute_dominators(pool, function))
    return nullptr;
  lir_block *entry = function->cfg->entry;
  // Depth-first preorder numbers 1..n of the blocks the entry reaches; last[w] ends w's subtree.
  std::unordered_map<const lir_block *, uint32_t> number;
  // Slot 0 is a filler, so a block's preorder number is also its index in this and the parallel
  // vectors.
  std::vector<lir_block *> blocks(1, nullptr);
  std::vector<uint32_t> last(1, 0);
  std::vector<std::pair<lir_block *, lir_edge *>> stack;
  number[entry] = 1;
  blocks.push_back(entry);
  last.push_back(0);
  // Each stack entry pairs a block with the next outgoing edge to try. lists[0][1] chained through
  // next[1] holds outgoing edges, lists[0][0] chained through next[0] incoming ones.
  stack.push_back({entry, entry->graph.lists[0][1]});
  while (!stack.empty()) {
    auto &top = stack.back();
    if (!top.second) {
      // All descendants have been numbered by the time a block is popped, so the highest number
      // handed out so far closes its subtree. If block 2 led to 3 and 4, last[2] becomes 4.
      last[number[top.first]] = static_cast<uint32_t>(blocks.size() - 1);
      stack.pop_back();
      continue;
    }
    lir_block *next = edgeTarget(top.second);
    // The edge must advance before the push below, because growing the stack can invalidate the
    // reference top.
    top.second = top.second->next[1];
    if (number.count(next))
      continue;
    number[next] = static_cast<uint32_t>(blocks.size());
    blocks.push_back(next);
    last.push_back(0);
    stack.push_back({next, next->graph.lists[0][1]});
  }
  uint32_t n = static_cast<uint32_t>(blocks.size() - 1);
  // A header of 1 is the default, so a block that no loop claims ends up directly under the root.
  std::vector<uint32_t> parent(n + 1), header(n + 1, 1);
  std::vector<uint8_t> type(n + 1, kNonHeader);
  std::vector<std::vector<uint32_t>> backPreds(n + 1), otherPreds(n + 1);
  for (uint32_t w = 1; w <= n; ++w) {
    parent[w] = w;
    // An edge v -> w is a back edge exactly when v lies in w's subtree, tested as w <= v <=
    // last[w]. A self edge passes this test too.
    for (lir_edge *e = blocks[w]->graph.lists[0][0]; e; e = e->next[0]) {
      auto found = number.find(edgeSource(e));
      if (found == number.end())
        continue; // a predecessor the entry does not reach is not an entry into anything
      uint32_t v = found->second;
      (w <= v && v <= last[w] ? backPreds : otherPreds)[w].push_back(v);
    }
  }
  std::vector<uint8_t> inP(n + 1, 0);
  std::vector<uint32_t> P, work;
  // Descending preorder handles nested headers before the headers around them, so an inner loop is
  // already collapsed into one representative when the outer loop is gathered.
  for (uint32_t w = n; w >= 1; --w) {
    P.clear();
    for (uint32_t v : backPreds[w]) {
      // A self edge adds nothing to P. If it is the only cycle, the loop gets a record whose block
      // set is empty.
      if (v == w) {
        type[w] = kSelf;
        continue;
      }
      // The latch may already belong to a collapsed inner loop; its root stands for that whole
      // loop. inP keeps two latches inside the same inner loop from adding it twice.
      uint32_t r = lir_union_find_root(parent.data(), v);
      if (!inP[r] && r != w) {
        inP[r] = 1;
        P.push_back(r);
      }
    }
    if (!P.empty())
      type[w] = kReducible;
    // From the latches the walk goes backwards over non-back edges until it meets w, gathering
    // what can reach a latch without passing through w.
    work = P;
    while (!work.empty()) {
      uint32_t x = work.back();
      work.pop_back();
      for (size_t k = 0; k < otherPreds[x].size(); ++k) {
        uint32_t y = lir_union_find_root(parent.data(), otherPreds[x][k]);
        // A predecessor outside w's subtree enters the loop without passing w. With edges 1 -> 2,
        // 1 -> 3, 2 -> 3 and 3 -> 2, header 2 starts from P = {3}, and 3's predecessor 1 is below
        // 2, so the loop is irreducible.
        if (y < w || y > last[w]) {
          type[w] = kIrreducible;
          // The foreign entry is recorded on w because w will represent the collapsed loop.
          // Without it an enclosing loop would follow only w's own predecessors and miss this way
          // in.
          otherPreds[w].push_back(y);
        } else if (y != w && !inP[y]) {
          inP[y] = 1;
          P.push_back(y);
          work.push_back(y);
        }
      }
    }
    // A collapsed block is no longer a root, so it cannot enter a later P and header[x] stays the
    // innermost enclosing header. Clearing inP through P avoids resetting the whole vector for
    // each header.
    for (uint32_t x : P) {
      header[x] = w;
      parent[x] = w;
      inP[x] = 0;
    }
  }
  std::vector<lir_loop *> records(n + 1, nullptr);
  // The entry's record is the root even if back edges lead to the entry; the loops below start at
  // 2 and never look at type[1].
  records[1] = newLoop(pool, LIR_LOOP_ROOT, entry);
  if (!records[1])
    return nullptr;
  for (uint32_t w = 2; w <= n; ++w)
    if (type[w] != kNonHeader &&
        !(records[w] = newLoop(pool, type[w] == kIrreducible ? LIR_LOOP_IRREDUCIBLE : LIR_LOOP_REDUCIBLE, blocks[w])))
      return nullptr;
  // A header goes into the block set of the loop around it, not into its own. records[header[w]]
  // exists because header[w] is either 1 or a block that gathered members and so got a type other
  // than kNonHeader.
  for (uint32_t w = 2; w <= n; ++w) {
    lir_loop *outer = records[header[w]];
    blocks[w]->loop = outer;
    if (!cmpbe_ptrset_insert(&outer->blocks, blocks[w]))
      return nullptr;
    if (records[w]) {
      records[w]->parent = outer;
      if (!cmpbe_ptrset_insert(&outer->children, records[w]))
        return nullptr;
    }
  }
  lir_loop_assign_depths(records[1], 0);
  function->loops = records[1];
  return records[1];
}

// Leaves out the loop's own header but includes nested headers, since those are members of their
// enclosing block sets. Returns 0 on a failed insertion, possibly with the set partly filled.
int lir_loop_collect_blocks(const lir_loop *loop, cmpbe_ptrset *set) {
  return eachMember(&loop->blocks, [&](void *b) { return cmpbe_ptrset_insert(set, b) != 0; }) &&
         eachMember(&loop->children,
                    [&](void *c) { return lir_loop_collect_blocks(static_cast<lir_loop *>(c), set) != 0; });
}

// Same contents as lir_loop_collect_blocks plus the loop's own header.
int lir_loop_collect_all_blocks(const lir_loop *loop, cmpbe_ptrset *set) {
  return eachMember(&loop->children,
                    [&](void *c) { return lir_loop_collect_blocks(static_cast<lir_loop *>(c), set) != 0; }) &&
         eachMember(&loop->blocks, [&](void *b) { return cmpbe_ptrset_insert(set, b) != 0; }) &&
         cmpbe_ptrset_insert(set, loop->header);
}

// Yields the same members as lir_loop_collect_all_blocks, inserted with each header ahead of its
// own blocks. A nested header is inserted twice, by its own call and from the parent's block set,
// so inserting a present member has to report success.
int lir_loop_collect_all_blocks_nested(cmpbe_ptrset *set, const lir_loop *loop) {
  return eachMember(&loop->children,
                    [&](void *c) {
                      return lir_loop_collect_all_blocks_nested(set, static_cast<lir_loop *>(c)) != 0;
                    }) &&
         cmpbe_ptrset_insert(set, loop->header) &&
         eachMember(&loop->blocks, [&](void *b) { return cmpbe_ptrset_insert(set, b) != 0; });
}

// A leaf counts only when it is reducible: an irreducible leaf, or a root without children, adds
// nothing and the call still returns 1.
int lir_loop_collect_innermost(const lir_loop *loop, cmpbe_ptrset *set) {
  if (loop->kind == LIR_LOOP_REDUCIBLE && cmpbe_ptrset_size(&loop->children) == 0)
    return cmpbe_ptrset_insert(set, loop);
  return eachMember(&loop->children,
                    [&](void *c) { return lir_loop_collect_innermost(static_cast<lir_loop *>(c), set) != 0; });
}

int lir_block_in_loop(const lir_block *block) { return block->loop && block->loop->kind != LIR_LOOP_ROOT; }

// Counts leaving edges rather than blocks, so one block with two exits fails as well. *exiting is
// written only when the result is 1.
int lir_loop_single_exiting_block(const lir_loop *loop, lir_block **exiting) {
  lir_block *found = nullptr;
  int leaving = 0;
  auto visit = [&](lir_block *block) {
    lir_node *control = lir_block_control_node(block);
    for (lir_edge *e = block->graph.lists[0][1]; e; e = e->next[1]) {
      lir_block *target = edgeTarget(e);
      if (!target || target == loop->header || cmpbe_ptrset_contains(&loop->blocks, target))
        continue;
      // Side 1 is taken on true and side 0 on false. A constant 0 thus removes the side 1 edge
      // from the count, and a nonzero constant removes the side 0 edge.
      if (control && control->opcode == LIR_OP_CONSTANT) {
        bool isTrue = lir_const_get_u64(control, 0) != 0;
        uint32_t side = reinterpret_cast<lir_cfg_edge *>(e)->side;
        if ((side == 1 && !isTrue) || (side == 0 && isTrue))
          continue; // the constant never takes this edge
      }
      ++leaving;
      found = block;
    }
    return leaving <= 1;
  };
  // The header needs its own visit because it is not a member of loop->blocks.
  bool single = visit(loop->header) && eachMember(&loop->blocks, [&](void *b) { return visit(static_cast<lir_block *>(b)); });
  if (!single || leaving != 1)
    return 0;
  *exiting = found;
  return 1;
}

namespace {

// How many times the header's test runs while the phi takes start, start + step, ... until the first value that
// is not below the bound (the loop's trip count counted in header executions; the body runs once less): 1 when
// start is not below the bound, else ceil((bound - start) / step) + 1, which for a unit step is
// bound + 1 - start. 0 (no count) when the phi cannot reach the bound: a step of 0 or below, or a value that
// wraps around the lane on its way. Signed or unsigned (predicate 6) values of the phi's lane bits.
int64_t headerExecutions(bool isUnsigned, uint32_t bits, int64_t start, int64_t bound, int64_t step) {
  using s128 = __int128;
  // For unsigned lanes the value is cut to its width: -16 in 32 bits becomes 4294967280. A width
  // of 64 is handled apart because shifting a 64-bit one by 64 is undefined. The 128-bit type
  // keeps the later differences and products from overflowing.
  auto value = [&](int64_t v) {
    uint64_t mask = bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    return isUnsigned ? s128(static_cast<uint64_t>(v) & mask) : s128(v);
  };
  s128 first = value(start), last = value(bound);
  // Tested before the step, since a loop that leaves at the first test has a count of 1 even with
  // a step of 0.
  if (first >= last)
    return 1;
  if (step <= 0)
    return 0;
  // Rounds the division up: from 0 to 10 by 3 gives (10 + 2) / 3 = 4 body runs, hence 5 tests.
  s128 bodyRuns = (last - first + step - 1) / step;
  // The value that leaves must still be a value of the lane.
  s128 top = isUnsigned ? (s128(1) << bits) - 1 : (s128(1) << (bits - 1)) - 1;
  // From 0 to 0x7ffffff0 by 0x20 the leaving value would be 0x80000000, one more than a signed
  // 32-bit lane holds, so there is no count.
  if (first + bodyRuns * step > top)
    return 0;
  return static_cast<int64_t>(bodyRuns + 1);
}

lir_block *trueTarget(const lir_block *block) {
  for (lir_edge *e = block->graph.lists[0][1]; e; e = e->next[1])
    if (reinterpret_cast<lir_cfg_edge *>(e)->side == 1)
      return edgeTarget(e);
  return nullptr;
}

// Reads component 0. A null node is accepted and gives false, which lets callers pass the result
// of an operand or phi lookup unchecked.
bool constantValue(const lir_node *node, int64_t *value) {
  if (!node || node->opcode != LIR_OP_CONSTANT)
    return false;
  *value = lir_const_get_s64(node, 0);
  return true;
}

// The input of the phi along an edge from the block.
lir_node *phiInputFrom(const lir_node *phi, const lir_block *from) {
  for (lir_edge *e = phi->graph.lists[LIR_EDGE_DATA][0]; e; e = e->next[0]) {
    auto *data = reinterpret_cast<lir_node_edge *>(e);
    if (data->phi_input && data->cfg_edge && data->cfg_edge->ends[0] == &from->graph)
      return reinterpret_cast<lir_node *>(e->ends[0]);
  }
  return nullptr;
}

// compare(add(phi, step), bound) with one of the predicates; the phi's start along the edge from the header's
// immediate dominator and its add along the edge from the latch.
bool matchLatchCompare(const lir_loop *loop, lir_block *latch, std::initializer_list<uint32_t> predicates,
                       lir_node **phi, int64_t *start, int64_t *bound, int64_t *step) {
  // *bound, *step and *start may already be written when a later check fails; *phi is set only on
  // a match.
  lir_node *compare = lir_block_control_node(latch);
  if (!compare || compare->opcode != LIR_OP_ICMP)
    return false;
  bool predicateOk = false;
  for (uint32_t p : predicates)
    predicateOk = predicateOk || compare->payload[0] == p;
  lir_node *add = lir_node_get_operand(compare, 0);
  // The operand order is fixed: constants are looked for in second place only, so add(step, phi)
  // is not recognised.
  if (!predicateOk || !add || add->opcode != LIR_OP_IADD || !constantValue(lir_node_get_operand(compare, 1), bound))
    return false;
  lir_node *p = lir_node_get_operand(add, 0);
  if (!p || p->opcode != LIR_OP_PHI || p->block != loop->header || !constantValue(lir_node_get_operand(add, 1), step))
    return false;
  // The start must arrive straight from the immediate dominator; if that block has no edge into
  // the phi, the lookup gives null and the match fails. Requiring the latch's input to be this
  // same add makes the compared value the one the next iteration starts with.
  lir_block *idom = loop->header->idom;
  if (!idom || !constantValue(phiInputFrom(p, idom), start) || phiInputFrom(p, latch) != add)
    return false;
  *phi = p;
  return true;
}

} // namespace

// If the true side returns to the header the predicate is a condition for staying, otherwise one
// for leaving, so each case accepts its own predicates. None of the output pointers may be null.
int lir_loop_match_counted(const lir_loop *loop, lir_block *latch, lir_node **phi, int64_t *start, int64_t *bound,
                           int64_t *step) {
  lir_block *target = trueTarget(latch);
  if (target == loop->header)
    return matchLatchCompare(loop, latch, {5, 9}, phi, start, bound, step);
  return matchLatchCompare(loop, latch, {0}, phi, start, bound, step);
}

// Accepts 0 <= start <= bound <= 127 with step 1: 0 to 100 passes, 0 to 128 and 5 to 3 do not.
// Each output pointer may be null and is written only on success.
int lir_loop_match_small_counted(const lir_loop *loop, lir_block *latch, lir_node **phi, int64_t *start,
                                 int64_t *bound) {
  lir_node *p;
  int64_t s, b, step;
  // The match has to be evaluated first, because s, b and step are uninitialised when it fails.
  if (!lir_loop_match_counted(loop, latch, &p, &s, &b, &step) || s < 0 || s > b || b > 127 || step != 1)
    return 0;
  if (phi)
    *phi = p;
  if (start)
    *start = s;
  if (bound)
    *bound = b;
  return 1;
}

// Returns 0 with the outputs untouched when the header does not have the expected form. A return
// of 1 with *count = 0 means the form fits but the phi never reaches the bound. phi may be null,
// count may not.
int lir_loop_header_trip_count(const lir_loop *loop, lir_node **phi, int64_t *count) {
  lir_block *header = loop->header;
  lir_node *compare = lir_block_control_node(header);
  if (!compare || compare->opcode != LIR_OP_ICMP || (compare->payload[0] != 2 && compare->payload[0] != 6))
    return 0;
  // The compare must leave the loop when true; a header that stays on true is rejected even if its
  // false side leaves.
  lir_block *exit = trueTarget(header);
  if (!exit || exit == header || cmpbe_ptrset_contains(&loop->blocks, exit))
    return 0;
  lir_node *p = lir_node_get_operand(compare, 0);
  int64_t bound, start = 0, step = 0;
  if (!p || p->opcode != LIR_OP_PHI || p->block != header || !constantValue(lir_node_get_operand(compare, 1), &bound))
    return 0;
  bool haveStart = false, haveStep = false;
  for (lir_edge *e = p->graph.lists[LIR_EDGE_DATA][0]; e; e = e->next[0]) {
    auto *data = reinterpret_cast<lir_node_edge *>(e);
    if (!data->phi_input || !data->cfg_edge)
      continue;
    auto *value = reinterpret_cast<lir_node *>(e->ends[0]);
    lir_block *from = edgeSource(data->cfg_edge);
    // An input from inside the loop has to be add(phi, constant) and supplies the step; one from
    // outside has to be constant and supplies the start.
    if (from == header || cmpbe_ptrset_contains(&loop->blocks, from)) {
      haveStep = value->opcode == LIR_OP_IADD && lir_node_get_operand(value, 0) == p &&
                 constantValue(lir_node_get_operand(value, 1), &step);
    } else {
      haveStart = constantValue(value, &start);
    }
  }
  if (!haveStart || !haveStep)
    return 0;
  if (phi)
    *phi = p;
  uint32_t bits = lir_width_class_bytes(lir_type_width_class(p->type)) * 8;
  *count = headerExecutions(compare->payload[0] == 6, bits, start, bound, step);
  return 1;
}
