// The pass cse_nodes: merged symbol loads with their users unified across dominating blocks, equal nodes of one
// block mapped to one representative per category, equal phis merged.
#include <string.h>

#include <algorithm>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_equal.h"
#include "lir_opcode.h"
#include "lir_opt_passes.h"
#include "lir_pass_internal.h"

namespace {

using lir_pass::PoolVec;

constexpr uint32_t kCategoryCount = 30;
constexpr uint32_t kCategoryLimit = 100; // a node enters while the counter is at most this: 101 per category
constexpr uint32_t kHashDepth = 4;
constexpr uint32_t kEqualDepth = 12;
constexpr uint32_t kUserDepth = 5;
constexpr uint32_t kNoMember = ~0u;

struct Cell {
  Cell *next;
  lir_node *node;
};

// The loads of one symbol element: the widest and the longest collected, and the merged load once built.
struct SymbolLoad {
  SymbolLoad *next;
  lir_node *widest, *longest, *merged;
  int64_t index; // the element of a varying load; -1 for an attribute load
};

// An adapted merged load and the users of the loads it replaced, first user first, later ones behind it.
struct AdaptedUsers {
  lir_node *adapted;
  Cell *users;
};

struct CseState {
  cmpbe_mempool *pool;
  lir_context *context;
  lir_function *function;
  cutils_ptr_map equal_map;
  Cell *bucket[kCategoryCount];
  lir_hash_cache hashes; // stage 2: member hashes, kept on the nodes' scratch words (no node changes there)
  uint32_t bucket_count[kCategoryCount];
  lir_block *block;
  lir_mark mark;
  lir_mark mapped; // on every key of the equal map; LIR_MARK_NONE when no mark was free (every node looked up)
  cutils_ptr_map symbol_loads; // symbol -> its SymbolLoad records
};

template <typename T> T *poolNew(cmpbe_mempool *pool) {
  T *record = static_cast<T *>(cmpbe_mempool_alloc(pool, sizeof(T)));
  if (record)
    memset(static_cast<void *>(record), 0, sizeof(T));
  return record;
}

// Puts a node behind the head of a list (the head stays the first node put there).
bool pushBehindHead(cmpbe_mempool *pool, Cell **head, lir_node *node) {
  Cell *cell = poolNew<Cell>(pool);
  if (!cell)
    return false;
  cell->node = node;
  if (!*head) {
    *head = cell;
  } else {
    cell->next = (*head)->next;
    (*head)->next = cell;
  }
  return true;
}

uint32_t operandSpace(const lir_node *node) {
  return lir_type_address_space(lir_node_get_operand(node, 0)->type);
}

bool isSymbolAddress(const lir_node *node, uint32_t space) {
  return node->opcode == LIR_OP_SYMBOL_ADDRESS && lir_type_address_space(node->type) == space && node->payload_ptr;
}

// The category of a node in stage 2, or -1 when it is not collected.
int categoryOf(const lir_node *node) {
  switch (node->opcode) {
  case LIR_OP_IADD:
  case LIR_OP_FADD:
    return 1;
  case LIR_OP_LOCAL_INVOCATION_ID:
  case LIR_OP_WORKGROUP_ID:
  case LIR_OP_GLOBAL_INVOCATION_ID:
    return 2;
  case LIR_OP_RESERVED_86:
  case LIR_OP_RESERVED_90:
    return 3;
  case LIR_OP_CUBEMAP_COORDS:
    return 4;
  case LIR_OP_ATTRIBUTE_LOAD:
  case LIR_OP_ATTRIBUTE_LOAD_S:
  case LIR_OP_ATTRIBUTE_LOAD_U: {
    uint32_t space = operandSpace(node);
    if (space <= 1)
      return 5;
    return space == 2 && !lir_symbol_ref_is_movable(node) ? 9 : -1;
  }
  case LIR_OP_RESERVED_221:
  case LIR_OP_ATTRIBUTE_LOAD_INDEXED:
  case LIR_OP_ATTRIBUTE_LOAD_INDEXED_S:
  case LIR_OP_ATTRIBUTE_LOAD_INDEXED_U:
    return 6;
  case LIR_OP_UNIFORM_LOAD:
  case LIR_OP_LOAD:
    return 7;
  case LIR_OP_RESERVED_246:
    return 8;
  case LIR_OP_VARYING_LOAD:
  case LIR_OP_VARYING_LOAD_S:
  case LIR_OP_VARYING_LOAD_U:
    return 10;
  case LIR_OP_FMUL:
  case LIR_OP_IMUL:
    return 11;
  case LIR_OP_DERIVATIVE:
  case LIR_OP_TEXTURE_213:
  case LIR_OP_TEXTURE_214:
  case LIR_OP_ADDRESSED_ACCESS_296:
    return 12;
  default: {
    if (node->flags & LIR_NODE_ORDERED)
      return -1;
    uint32_t n = lir_node_num_operands(node);
    if (node->opcode == LIR_OP_VECTOR_COMBINE)
      return 13 + n < kCategoryCount ? int(13 + n) : -1;
    return n == 1 || n == 2 ? int(13 + n) : -1;
  }
  }
}

bool collect(CseState &s, uint32_t category, lir_node *node) {
  if (s.bucket_count[category] > kCategoryLimit)
    return true;
  if (!pushBehindHead(s.pool, &s.bucket[category], node))
    return false;
  ++s.bucket_count[category];
  // Hashed as collected, in block order, so that a member's operands are hashed before it: every node is hashed
  // once, to the full depth.
  lir_node_hash_cached(node, &s.hashes);
  return true;
}

// The operand tree of an address inside the current block into category 0, operands before their users.
bool collectAddressTree(CseState &s, lir_node *root) {
  struct Frame {
    lir_node *node;
    lir_edge *edge;
  };
  PoolVec<Frame> stack(s.pool);
  if (root->block != s.block || lir_graph_node_is_marked(&root->graph, s.mark))
    return true;
  lir_graph_node_set_mark(&root->graph, s.mark);
  if (!stack.push({root, root->graph.lists[LIR_EDGE_DATA][0]}))
    return false;
  while (!stack.empty()) {
    Frame &top = stack[stack.count - 1];
    if (!top.edge) {
      lir_node *done = top.node;
      stack.count--;
      if (!collect(s, 0, done))
        return false;
      continue;
    }
    lir_node *operand = reinterpret_cast<lir_node *>(top.edge->ends[0]);
    top.edge = top.edge->next[0];
    if (operand->block != s.block || lir_graph_node_is_marked(&operand->graph, s.mark))
      continue;
    lir_graph_node_set_mark(&operand->graph, s.mark);
    if (!stack.push({operand, operand->graph.lists[LIR_EDGE_DATA][0]}))
      return false;
  }
  return true;
}

// Maps the later of every two equal members of each category to the earlier one.
bool mapCategories(CseState &s) {
  // A category holds at most kCategoryLimit + 1 members: the arrays live on the stack.
  constexpr uint32_t kMaxMembers = kCategoryLimit + 1;
  struct Member {
    uint64_t key;
    lir_node *node;
  };
  Member members[kMaxMembers];
  uint32_t hashes[kMaxMembers], later[kMaxMembers];
  uint64_t byHash[kMaxMembers];
  for (uint32_t c = 0; c < kCategoryCount; ++c) {
    if (!s.bucket[c])
      continue;
    // The members with their places in the block, in collection order: the list holds the first collected, then
    // the others from the latest back.
    uint32_t count = 0;
    for (Cell *cell = s.bucket[c]; cell && count < kMaxMembers; cell = cell->next)
      members[count++] = {cell->node->order_key, cell->node};
    for (uint32_t i = 1, j = count - 1; i < j; ++i, --j) {
      Member t = members[i];
      members[i] = members[j];
      members[j] = t;
    }
    // In block order, so that a representative always stands before the nodes mapped to it: redirecting their
    // uses then never moves a node ahead of its own operands or ordering. Collection order is nearly that order.
    for (uint32_t i = 1; i < count; ++i)
      for (uint32_t j = i; j > 0 && members[j].key < members[j - 1].key; --j) {
        Member t = members[j];
        members[j] = members[j - 1];
        members[j - 1] = t;
      }
    for (uint32_t i = 0; i < count; ++i)
      hashes[i] = lir_node_hash_cached(members[i].node, &s.hashes);
    // A member mapped to an earlier one gets hash 0 and is no representative. Each member is compared with the
    // later members of its hash only, in block order: `later` links every member to the next one of its hash,
    // from a sort of the members by hash and place.
    for (uint32_t i = 0; i < count; ++i) {
      byHash[i] = uint64_t(hashes[i]) << 32 | i;
      later[i] = kNoMember;
    }
    std::sort(byHash, byHash + count);
    for (uint32_t k = 1; k < count; ++k)
      if (byHash[k] >> 32 == byHash[k - 1] >> 32)
        later[uint32_t(byHash[k - 1])] = uint32_t(byHash[k]);
    for (uint32_t i = 0; i < count; ++i) {
      lir_node *g = members[i].node;
      if (!hashes[i])
        continue;
      for (uint32_t j = later[i]; j != kNoMember; j = later[j]) {
        if (hashes[i] != hashes[j])
          continue;
        lir_node *l = members[j].node;
        if (g->block != l->block || !lir_node_equal_depth_marked(g, l, 0, kEqualDepth, &s.equal_map, s.mapped))
          continue;
        hashes[j] = 0;
        if (cutils_ptr_map_insert(&s.equal_map, l, g) != DRV_STATUS_OK)
          return false;
        if (s.mapped != LIR_MARK_NONE)
          lir_graph_node_set_mark(&l->graph, s.mapped);
      }
    }
  }
  return true;
}

bool stageTwo(CseState &s) {
  lir_graph *graph = s.function->nodes;
  s.mark = lir_graph_new_mark(graph);
  if (s.mark == LIR_MARK_NONE)
    return false;
  // The members' operand trees overlap: each node is hashed once for the whole stage (without a free mark, each
  // time it is asked).
  s.hashes = {s.pool, lir_graph_new_mark(graph), kHashDepth};
  bool ok = true;
  lir_block_iter blocks;
  lir_block_iter_init(s.function, &blocks);
  while (ok && (s.block = lir_block_iter_next(&blocks))) {
    memset(s.bucket, 0, sizeof s.bucket);
    memset(s.bucket_count, 0, sizeof s.bucket_count);
    for (lir_node *node = s.block->first; ok && node; node = node->next) {
      if (node->opcode == LIR_OP_LOAD || node->opcode == LIR_OP_STORE)
        ok = collectAddressTree(s, lir_node_get_operand(node, 0));
      int category = categoryOf(node);
      if (ok && category >= 0)
        ok = collect(s, uint32_t(category), node);
    }
    ok = ok && mapCategories(s);
  }
  if (s.hashes.mark != LIR_MARK_NONE)
    lir_graph_release_mark(graph, s.hashes.mark);
  lir_graph_release_mark(graph, s.mark);
  return ok;
}

lir_node *representativeOf(CseState &s, lir_node *node) {
  if (s.mapped != LIR_MARK_NONE && !lir_graph_node_is_marked(&node->graph, s.mapped))
    return nullptr;
  void *image = nullptr;
  if (cutils_ptr_map_get(&s.equal_map, node, &image) != DRV_STATUS_OK)
    return nullptr;
  return static_cast<lir_node *>(image);
}

bool stageThree(CseState &s) {
  if (s.equal_map.count) {
    PoolVec<lir_node *> doomed(s.pool);
    lir_block_iter blocks;
    lir_block_iter_init(s.function, &blocks);
    while (lir_block *block = lir_block_iter_next(&blocks)) {
      lir_node_iter nodes;
      if (!lir_node_iter_init_snapshot(s.pool, block, &nodes))
        return false;
      while (lir_node *o = lir_node_iter_next(&nodes)) {
        lir_node *t = representativeOf(s, o);
        if (!t)
          continue;
        lir_node_replace_uses(o, t);
        if ((t->flags & LIR_NODE_ORDERED) && !doomed.push(o))
          return false;
      }
    }
    for (lir_node *o : doomed) {
      if (lir_pass::hasUses(o))
        continue;
      // Keep what o ordered ordered once it is gone.
      if (!lir_pass::deleteOrdered(o))
        return false;
    }
  }
  lir_block_iter blocks;
  lir_block_iter_init(s.function, &blocks);
  while (lir_block *block = lir_block_iter_next(&blocks))
    for (lir_list_cell *p = block->phi_list; p; p = p->next)
      for (lir_list_cell *q = block->phi_list; q; q = q->next)
        if (lir_phi_equal(static_cast<lir_node *>(p->item), static_cast<lir_node *>(q->item)))
          lir_node_replace_uses(static_cast<lir_node *>(p->item), static_cast<lir_node *>(q->item));
  return true;
}

// ---- stage 1 ----

// The element index of a symbol load, -1 for an attribute load.
int64_t elementOf(const lir_node *load) {
  if (load->opcode == LIR_OP_ATTRIBUTE_LOAD)
    return -1;
  return int64_t(uint32_t(lir_const_get_u64(lir_node_get_operand(load, 1), 0)));
}

bool isMergeableSymbolLoad(const lir_node *node) {
  // The merged load is a float; loads of other kinds keep their own.
  if (lir_type_get_kind(node->type) != lir_kind_float)
    return false;
  if (node->opcode == LIR_OP_VARYING_LOAD)
    return isSymbolAddress(lir_node_get_operand(node, 0), 1) &&
           lir_node_get_operand(node, 1)->opcode == LIR_OP_CONSTANT;
  return node->opcode == LIR_OP_ATTRIBUTE_LOAD && isSymbolAddress(lir_node_get_operand(node, 0), 0);
}

SymbolLoad *findRecord(CseState &s, const lir_node *load) {
  void *head = nullptr;
  cutils_ptr_map_get(&s.symbol_loads, lir_node_get_operand(load, 0)->payload_ptr, &head);
  int64_t index = elementOf(load);
  for (SymbolLoad *r = static_cast<SymbolLoad *>(head); r; r = r->next)
    if (r->index == index)
      return r;
  return nullptr;
}

bool recordSymbolLoad(CseState &s, lir_node *load) {
  if (SymbolLoad *r = findRecord(s, load)) {
    if (lir_type_count(load->type) > lir_type_count(r->longest->type))
      r->longest = load;
    if (lir_type_width_class(load->type) > lir_type_width_class(r->widest->type))
      r->widest = load;
    return true;
  }
  const void *symbol = lir_node_get_operand(load, 0)->payload_ptr;
  void *head = nullptr;
  cutils_ptr_map_get(&s.symbol_loads, symbol, &head);
  SymbolLoad *r = poolNew<SymbolLoad>(s.pool);
  if (!r)
    return false;
  *r = {static_cast<SymbolLoad *>(head), load, load, nullptr, elementOf(load)};
  return cutils_ptr_map_insert(&s.symbol_loads, symbol, r) == DRV_STATUS_OK;
}

bool isSpace8Load(const lir_node *node) { return node->opcode == LIR_OP_LOAD && operandSpace(node) == 8; }

bool collectStageOne(CseState &s, PoolVec<lir_node *> &candidates) {
  lir_block_iter blocks;
  lir_block_iter_init(s.function, &blocks);
  while (lir_block *block = lir_block_iter_next(&blocks))
    for (lir_node *p = block->first; p; p = p->next) {
      switch (p->opcode) {
      case LIR_OP_LOCAL_INVOCATION_ID:
      case LIR_OP_WORKGROUP_ID:
      case LIR_OP_GLOBAL_INVOCATION_ID:
        if (!candidates.push(p))
          return false;
        continue;
      default:
        break;
      }
      if (isMergeableSymbolLoad(p)) {
        if (!candidates.push(p) || !recordSymbolLoad(s, p))
          return false;
      } else if (isSpace8Load(p) && block->idom) {
        for (lir_node *r = block->idom->first; r; r = r->next)
          if (isSpace8Load(r) && lir_node_equal(p, r, kEqualDepth))
            lir_node_replace_uses(p, r);
      }
    }
  return true;
}

// The merged load of a record, built in the entry block at its first use.
lir_node *mergedLoad(CseState &s, SymbolLoad *r, lir_node *like) {
  if (r->merged)
    return r->merged;
  lir_block *entry = s.function->cfg->entry;
  lir_node *source = lir_node_get_operand(like, 0);
  lir_node *address = lir_build_symbol_address(s.context, entry, source->type,
                                               static_cast<lir_symbol *>(source->payload_ptr));
  if (!address)
    return nullptr;
  lir_type type = lir_type_make(lir_kind_float, lir_type_width_class(r->widest->type), lir_type_count(r->longest->type));
  if (like->opcode == LIR_OP_VARYING_LOAD) {
    lir_node *index = lir_build_const_int(s.context, entry, uint32_t(r->index), 0, 1, lir_width_32);
    r->merged = index ? lir_build_binary(s.context, entry, LIR_OP_VARYING_LOAD, type, address, index) : nullptr;
  } else {
    r->merged = lir_build_unary(s.context, entry, LIR_OP_ATTRIBUTE_LOAD, type, address);
  }
  return r->merged;
}

// The merged load in the shape of one load it replaces: narrowed, then cut to its count.
lir_node *adapt(CseState &s, lir_node *merged, lir_node *load) {
  lir_block *entry = s.function->cfg->entry;
  lir_node *value = merged;
  uint32_t width = lir_type_width_class(load->type), count = lir_type_count(load->type);
  if (lir_type_width_class(value->type) != width) {
    lir_type narrowed = lir_type_make(lir_kind_float, width, lir_type_count(value->type));
    value = lir_build_unary_imm2(s.context, entry, LIR_OP_FLOAT_NARROW, narrowed, 3, value);
    if (!value)
      return nullptr;
  }
  if (lir_type_count(value->type) != count) {
    uint32_t words[4];
    lir_swizzle_to_words(lir_swizzle_identity(count), words);
    value = lir_build_swizzle(s.context, entry, load->type, words, value);
  }
  return value;
}

bool mergeUsers(CseState &s, Cell *list, uint32_t depth, bool *done);

// The representative of a list of users and its duplicates in dominated blocks; null when no member has one.
lir_node *chooseRepresentative(Cell *list, PoolVec<lir_node *> &duplicates) {
  for (Cell *sc = list; sc; sc = sc->next) {
    lir_node *candidate = sc->node;
    duplicates.clear();
    bool rejected = false;
    for (Cell *tc = list; tc && !rejected; tc = tc->next) {
      lir_node *t = tc->node;
      if (t == candidate || t->block == candidate->block)
        continue;
      if (!lir_block_dominates(candidate->block, t->block))
        rejected = true;
      else if (lir_node_equal(candidate, t, kEqualDepth) && !duplicates.push(t))
        return nullptr;
    }
    if (rejected) {
      duplicates.clear();
      continue;
    }
    if (!duplicates.empty())
      return candidate;
  }
  return nullptr;
}

// Unifies equal users of equal values across dominating blocks at the deepest level where they exist. *done is
// set when nothing was merged at this level or below.
bool mergeUsers(CseState &s, Cell *list, uint32_t depth, bool *done) {
  *done = true;
  if (depth > kUserDepth)
    return true;
  PoolVec<lir_node *> duplicates(s.pool);
  lir_node *r = chooseRepresentative(list, duplicates);
  if (!r || !lir_pass::hasUses(r))
    return true;
  Cell *users = nullptr;
  for (uint32_t i = 0; i <= duplicates.count; ++i) {
    lir_node *from = i < duplicates.count ? duplicates[i] : r;
    for (lir_edge *e = from->graph.lists[LIR_EDGE_DATA][1]; e; e = e->next[1])
      if (!pushBehindHead(s.pool, &users, reinterpret_cast<lir_node *>(e->ends[1])))
        return false;
  }
  bool deeperDone = true;
  if (!mergeUsers(s, users, depth + 1, &deeperDone))
    return false;
  *done = false;
  if (!deeperDone)
    return true;
  for (lir_node *t : duplicates)
    if (lir_pass::hasUses(t))
      lir_node_replace_uses(t, r);
  return true;
}

bool stageOne(CseState &s) {
  PoolVec<lir_node *> candidates(s.pool);
  if (!collectStageOne(s, candidates))
    return false;
  lir_node *ids[3] = {};
  PoolVec<AdaptedUsers> adapted(s.pool);
  for (lir_node *d : candidates) {
    if (d->opcode == LIR_OP_LOCAL_INVOCATION_ID || d->opcode == LIR_OP_WORKGROUP_ID ||
        d->opcode == LIR_OP_GLOBAL_INVOCATION_ID) {
      lir_node *&first = ids[d->opcode - LIR_OP_LOCAL_INVOCATION_ID];
      if (!first) {
        first = d;
        lir_node_move_to_block_end(d, s.function->cfg->entry);
      } else {
        lir_node_replace_uses(d, first);
      }
      continue;
    }
    SymbolLoad *record = findRecord(s, d);
    if (!record)
      return false;
    lir_node *merged = mergedLoad(s, record, d);
    lir_node *value = merged ? adapt(s, merged, d) : nullptr;
    if (!value)
      return false;
    AdaptedUsers *entry = nullptr;
    for (AdaptedUsers &a : adapted)
      if (a.adapted == value)
        entry = &a;
    if (!entry) {
      if (!adapted.push({value, nullptr}))
        return false;
      entry = &adapted[adapted.count - 1];
    }
    for (lir_edge *e = d->graph.lists[LIR_EDGE_DATA][1]; e; e = e->next[1])
      if (!pushBehindHead(s.pool, &entry->users, reinterpret_cast<lir_node *>(e->ends[1])))
        return false;
    lir_node_replace_uses(d, value);
  }
  for (AdaptedUsers &a : adapted) {
    bool done;
    if (!mergeUsers(s, a.users, 0, &done))
      return false;
  }
  return true;
}

} // namespace

int lir_cse_nodes(lir_pass_state *state) {
  CseState s;
  memset(&s, 0, sizeof s);
  s.pool = state->scratch_pool;
  s.context = state->context;
  s.function = state->function;
  cutils_ptr_map_init(&s.equal_map, s.pool, cmpbe_mempool_alloc_cb, nullptr);
  cutils_ptr_map_init(&s.symbol_loads, s.pool, cmpbe_mempool_alloc_cb, nullptr);
  // Valid after every earlier pass; computed here for a function no pass has run on yet.
  if (!lir_function_compute_dominators(s.context->pool, s.function))
    return 0;
  if (!stageOne(s))
    return 0;
  // Taken after stage one, which adds nodes; held through stage three, which reads it.
  s.mapped = lir_graph_new_mark(s.function->nodes);
  int ok = stageTwo(s) && stageThree(s);
  if (s.mapped != LIR_MARK_NONE)
    lir_graph_release_mark(s.function->nodes, s.mapped);
  return ok;
}
