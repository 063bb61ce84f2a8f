// Private-memory passes: tls2alloca turns thread-local symbols into locals, workgroup2alloca turns workgroup arrays
// that every invocation only indexes at its own slot into locals, optimize_memcpy reads read-only memory directly
// instead of a local that only holds a copy of it.
#include <string.h>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_metadata.h"
#include "lir_opt_passes.h"
#include "lir_pass_internal.h"

namespace {

using lir_pass::PoolVec;

// A thread-local symbol of exactly this many bytes still becomes a local; a larger one stays in
// memory.
constexpr uint64_t kMaxLocalBytes = 1024;

// The symbol records of tls2alloca and workgroup2alloca.
struct SymbolRecord {
  lir_symbol *symbol;
  // Set by tls2alloca when the record is created; workgroup2alloca leaves it null and builds its
  // local after the walk.
  lir_node *alloca;
  // The SYMBOL_ADDRESS nodes of this symbol found so far that qualify for replacement.
  cmpbe_ptrset addresses;
  // Once true it stays true: one unsuitable address rules out the whole symbol.
  bool skip;
  uint32_t width;
  // Bytes in one invocation's slot, used by workgroup2alloca; 0 until a first address has matched.
  uint64_t stride;
  uint32_t alignment;
};

// Finds or makes the single record of a symbol. The map serves lookup, while the order list lets
// callers walk the records in the order the symbols were first met. Null means that the pool or
// the map failed.
SymbolRecord *recordOf(cmpbe_mempool *pool, cutils_ptr_map &map, PoolVec<SymbolRecord *> &order, lir_symbol *symbol,
                       bool *created) {
  void *known = nullptr;
  *created = false;
  if (cutils_ptr_map_get(&map, symbol, &known) == DRV_STATUS_OK && known)
    return static_cast<SymbolRecord *>(known);
  auto *r = static_cast<SymbolRecord *>(cmpbe_mempool_alloc(pool, sizeof(SymbolRecord)));
  if (!r)
    return nullptr;
  // Zeroing must come before the set is initialised, or it would wipe the set; it also gives skip
  // and stride their starting values.
  memset(static_cast<void *>(r), 0, sizeof *r);
  r->symbol = symbol;
  cmpbe_ptrset_init(&r->addresses, pool);
  if (cutils_ptr_map_insert(&map, symbol, r) != DRV_STATUS_OK || !order.push(r))
    return nullptr;
  *created = true;
  return r;
}

bool isSymbolAddressIn(const lir_node *node, uint32_t space) {
  return node->opcode == LIR_OP_SYMBOL_ADDRESS && node->payload_ptr && lir_type_get_kind(node->type) == lir_kind_ptr &&
         lir_type_address_space(node->type) == space;
}

bool hasInitialData(const lir_symbol *symbol) { return symbol->values && symbol->values[0]; }

// Walks the live lists, so the callback must not unlink the node it is given. False can mean a
// failure or a deliberate stop, and a caller that uses both needs a flag of its own.
template <typename Fn> bool eachNode(lir_function *fn, Fn fn2) {
  for (lir_block *b = lir_pass::firstBlock(fn); b; b = lir_pass::nextBlock(b))
    for (lir_node *n = b->first; n; n = n->next)
      if (!fn2(n))
        return false;
  return true;
}

void redirectAll(cmpbe_ptrset *set, lir_node *to) {
  cmpbe_ptrset_iter it;
  cmpbe_ptrset_iter_init(&it, set);
  while (auto *n = static_cast<lir_node *>(cmpbe_ptrset_iter_next(&it)))
    lir_node_replace_uses(n, to);
}

// ---- workgroup2alloca ----

lir_node *operandOrNull(const lir_node *node, uint32_t slot) {
  // Looks for the edge first, so a slot the node does not have gives null.
  return lir_node_find_operand_edge(node, slot) ? lir_node_get_operand(node, slot) : nullptr;
}

// The stride of an address add r + id * stride, where id is the invocation's position in the workgroup; 0 when
// the add is not of that shape.
uint64_t slotStride(const lir_node *add, const lir_node *r) {
  // Operand order matters: the address must be operand 0 and the product operand 1, with the
  // constant second in the product. For r + SIGN_EXTEND(swizzle(id)) * 16 the result is 16. A
  // constant stride of 0 reads as no match.
  if (add->opcode != LIR_OP_IADD || operandOrNull(add, 0) != r)
    return 0;
  lir_node *mul = operandOrNull(add, 1);
  if (!mul || mul->opcode != LIR_OP_IMUL)
    return 0;
  lir_node *index = operandOrNull(mul, 0), *stride = operandOrNull(mul, 1);
  // The sign extension is optional, so it is peeled off if present.
  if (index && index->opcode == LIR_OP_SIGN_EXTEND)
    index = operandOrNull(index, 0);
  if (!index || !stride || stride->opcode != LIR_OP_CONSTANT || index->opcode != LIR_OP_SWIZZLE ||
      !lir_swizzle_is_identity(lir_swizzle_copy(index->payload)))
    return 0;
  lir_node *id = operandOrNull(index, 0);
  if (!id || id->opcode != LIR_OP_LOCAL_INVOCATION_ID)
    return 0;
  return lir_const_get_u64(stride, 0);
}

// Every user of the add reads or writes through it (operand 0) no more than the stride; an add nobody uses passes.
bool accessesFitSlot(const lir_node *add, uint64_t stride) {
  for (lir_edge *e = add->graph.lists[LIR_EDGE_DATA][1]; e; e = e->next[1]) {
    auto *user = reinterpret_cast<lir_node *>(e->ends[1]);
    // Slot 0 is the address. A store that has the add in another slot writes the pointer itself to
    // memory, where its later uses could not be followed.
    if ((user->opcode != LIR_OP_LOAD && user->opcode != LIR_OP_STORE) ||
        reinterpret_cast<lir_node_edge *>(e)->slot != 0)
      return false;
    // A store's size comes from the value it writes, a load's from its own type. With a stride of
    // 16, a 16-byte access passes and a larger one does not.
    lir_type t = user->opcode == LIR_OP_STORE ? lir_node_get_operand(user, 1)->type : user->type;
    if (lir_type_byte_size(t) > stride)
      return false;
  }
  return true;
}

// ---- optimize_memcpy ----

// The one copy that fills a local from read-only memory when every other use only reads the local; null when the
// local is used otherwise.
lir_node *onlyFillingCopy(cmpbe_mempool *pool, lir_node *local) {
  // Follows the local through address adds with a worklist. Loads and copies out of it are
  // accepted, as is one copy into it; anything else ends the search with null, and so does a local
  // that is never filled.
  lir_node *fill = nullptr;
  PoolVec<lir_node *> work(pool);
  if (!work.push(local))
    return nullptr;
  while (!work.empty()) {
    lir_node *at = work[--work.count];
    for (lir_edge *e = at->graph.lists[LIR_EDGE_DATA][1]; e; e = e->next[1]) {
      auto *user = reinterpret_cast<lir_node *>(e->ends[1]);
      uint32_t slot = reinterpret_cast<lir_node_edge *>(e)->slot;
      // A phi could mix this local with another address. Refusing phis also keeps the walk finite,
      // since adds alone cannot form a cycle.
      if (reinterpret_cast<lir_node_edge *>(e)->phi_input)
        return nullptr;
      if (user->opcode == LIR_OP_IADD) {
        if (!work.push(user))
          return nullptr;
      } else if (user->opcode == LIR_OP_LOAD && slot == 0) {
        continue;
      } else if (user->opcode == LIR_OP_MEMCPY && slot == 1) {
        continue;
      } else if (user->opcode == LIR_OP_MEMCPY && slot == 0 && at == local && !fill) {
        uint32_t space = lir_type_address_space(lir_node_get_operand(user, 1)->type);
        // Memory in other spaces might be written between the copy and a later read, so the reads
        // could not simply move to it.
        if (space != 8 && space != 9)
          return nullptr;
        fill = user;
      } else {
        return nullptr;
      }
    }
  }
  return fill;
}

// Retypes the adds built on the source to its address space, marks its space-9 loads and frees its loads from the
// ordering: read-only memory needs none.
bool freeReadsOf(cmpbe_mempool *pool, lir_node *source) {
  // Run after the local's uses have moved to the source: the adds still carry the local's address
  // space in their types, and their loads are still ordered as accesses to writable memory.
  uint32_t space = lir_type_address_space(source->type);
  PoolVec<lir_node *> work(pool);
  if (!work.push(source))
    return false;
  while (!work.empty()) {
    lir_node *at = work[--work.count];
    for (lir_edge *e = at->graph.lists[LIR_EDGE_DATA][1]; e; e = e->next[1]) {
      auto *user = reinterpret_cast<lir_node *>(e->ends[1]);
      if (user->opcode == LIR_OP_IADD && lir_type_get_kind(user->type) == lir_kind_ptr) {
        user->type = lir_type_make_pointer(lir_type_width_class(user->type), space);
        if (!work.push(user))
          return false;
      } else if (user->opcode == LIR_OP_LOAD && reinterpret_cast<lir_node_edge *>(e)->slot == 0) {
        if (space == 9)
          user->payload[0] = 1;
        if (user->flags & LIR_NODE_ORDERED) {
          // Bridging comes first, so that the load's predecessors stay ordered before its
          // successors once its own edges are removed.
          if (!lir_node_order_memory(user))
            return false;
          lir_graph *graph = lir_node_function(user)->nodes;
          lir_graph_remove_node_edges(graph, &user->graph, 0, LIR_EDGE_ORDER);
          lir_graph_remove_node_edges(graph, &user->graph, 1, LIR_EDGE_ORDER);
          user->flags &= ~LIR_NODE_ORDERED;
          lir_node_requeue(user);
        }
      }
    }
  }
  return true;
}

} // namespace

// Collects every address of each symbol before redirecting any, because a later address can still
// rule the symbol out.
int lir_tls2alloca(lir_pass_state *state) {
  lir_context *ctx = state->context;
  lir_function *fn = state->function;
  cutils_ptr_map map;
  cutils_ptr_map_init(&map, state->scratch_pool, cmpbe_mempool_alloc_cb, nullptr);
  PoolVec<SymbolRecord *> records(state->scratch_pool);
  bool ok = eachNode(fn, [&](lir_node *n) {
    if (!isSymbolAddressIn(n, 5))
      return true;
    auto *symbol = static_cast<lir_symbol *>(n->payload_ptr);
    bool created;
    SymbolRecord *r = recordOf(state->scratch_pool, map, records, symbol, &created);
    if (!r)
      return false;
    uint32_t width = lir_type_width_class(n->type);
    if (created) {
      // The local goes into the entry block, which dominates all uses. The 64-bit size is passed
      // as its low and high halves.
      r->alloca = lir_build_alloca(ctx, fn->cfg->entry, lir_type_make_pointer(width, 5), uint32_t(symbol->size),
                                   uint32_t(symbol->size >> 32), symbol->alignment);
      if (!r->alloca)
        return false;
      // A symbol with initial data keeps it in memory: a local starts out undefined.
      r->skip = symbol->size > kMaxLocalBytes || hasInitialData(symbol);
    } else if (r->width != width) {
      r->skip = true;
    }
    r->width = width;
    return cmpbe_ptrset_insert(&r->addresses, n) != 0;
  });
  if (!ok)
    return 0;
  for (SymbolRecord *r : records)
    if (!r->skip)
      redirectAll(&r->addresses, r->alloca);
  return 1;
}

int lir_workgroup2alloca(lir_pass_state *state) {
  lir_context *ctx = state->context;
  lir_function *fn = state->function;
  lir_metadata *md = state->module->metadata;
  // With y and z equal to 1, the first id component alone tells invocations apart. In an 8x1x1
  // group each has its own slot; in 8x2x1 two invocations would share each one, and the memory
  // could not be made private.
  if (lir_metadata_get_int(md, "workgroup_size.y") != 1 || lir_metadata_get_int(md, "workgroup_size.z") != 1)
    return 1;
  cutils_ptr_map map;
  cutils_ptr_map_init(&map, state->scratch_pool, cmpbe_mempool_alloc_cb, nullptr);
  PoolVec<SymbolRecord *> records(state->scratch_pool);
  bool call = false;
  bool ok = eachNode(fn, [&](lir_node *n) {
    if (n->opcode == LIR_OP_CALL) {
      call = true;
      return false;
    }
    if (!isSymbolAddressIn(n, 6))
      return true;
    auto *symbol = static_cast<lir_symbol *>(n->payload_ptr);
    bool created;
    SymbolRecord *r = recordOf(state->scratch_pool, map, records, symbol, &created);
    if (!r)
      return false;
    if (created) {
      r->width = lir_type_width_class(n->type);
      r->alignment = symbol->alignment;
    }
    // Nothing is gained from further addresses of a symbol already ruled out.
    if (r->skip)
      return true;
    uint64_t stride = 0;
    bool fits = true;
    // Each user of the address must be a slot add, all with one stride and with accesses that stay
    // inside the slot. An address without users leaves stride at 0 and so rules the symbol out
    // below.
    for (lir_edge *e = n->graph.lists[LIR_EDGE_DATA][1]; e && fits; e = e->next[1]) {
      auto *add = reinterpret_cast<lir_node *>(e->ends[1]);
      uint64_t s = slotStride(add, n);
      fits = s && (!stride || s == stride) && accessesFitSlot(add, s);
      stride = s;
    }
    // Strides must also agree between address nodes: invocation 2 at stride 16 and invocation 1 at
    // stride 32 would both reach byte 32.
    if (!fits || !stride || (r->stride && r->stride != stride)) {
      r->skip = true;
      return true;
    }
    r->stride = stride;
    return cmpbe_ptrset_insert(&r->addresses, n) != 0;
  });
  // A call may reach the symbols from elsewhere, so the function is left as it is, which counts as
  // success. This test must precede the one on ok, because stopping at the call makes ok false
  // too.
  if (call)
    return 1;
  if (!ok)
    return 0;
  for (SymbolRecord *r : records) {
    if (r->skip)
      continue;
    // The local holds a single slot of stride bytes, not the whole array.
    lir_node *local = lir_build_alloca(ctx, fn->cfg->entry, lir_type_make_pointer(r->width, 5), uint32_t(r->stride),
                                       uint32_t(r->stride >> 32), r->alignment);
    if (!local)
      return 0;
    // The users gathered here are all adds that slotStride matched. Replacing the add rather than
    // the address drops the id * stride offset, which has no place in a one-slot local.
    PoolVec<lir_node *> adds(state->scratch_pool);
    cmpbe_ptrset_iter it;
    cmpbe_ptrset_iter_init(&it, &r->addresses);
    while (auto *address = static_cast<lir_node *>(cmpbe_ptrset_iter_next(&it)))
      for (lir_edge *e = address->graph.lists[LIR_EDGE_DATA][1]; e; e = e->next[1])
        if (!adds.push(reinterpret_cast<lir_node *>(e->ends[1])))
          return 0;
    // Each invocation now addresses its own private copy of its slot.
    for (lir_node *add : adds)
      lir_node_replace_uses(add, local);
  }
  return 1;
}

int lir_optimize_memcpy(lir_pass_state *state) {
  lir_function *fn = state->function;
  // Repeats because one replacement can enable another: if local B is copied from local A, B
  // qualifies only after A has been replaced by its read-only source.
  for (bool changed = true; changed;) {
    changed = false;
    PoolVec<lir_node *> locals(state->scratch_pool);
    cmpbe_ptrset_iter it;
    cmpbe_ptrset_iter_init(&it, fn->locals);
    // The locals are listed up front so that the loop below does not iterate over the function's
    // own set while changing nodes.
    while (auto *a = static_cast<lir_node *>(cmpbe_ptrset_iter_next(&it)))
      if (!locals.push(a))
        return 0;
    for (lir_node *local : locals) {
      lir_node *copy = onlyFillingCopy(state->scratch_pool, local);
      if (!copy)
        continue;
      lir_node *source = lir_node_get_operand(copy, 1);
      // The copy must go before the uses are replaced: it is itself a user of the local and would
      // otherwise become a write to the read-only source. Its source operand is fetched first for
      // the same reason.
      if (!lir_pass::deleteOrdered(copy))
        return 0;
      lir_node_replace_uses(local, source);
      if (!freeReadsOf(state->scratch_pool, source))
        return 0;
      changed = true;
    }
    // Dead nodes are cleared between rounds. A replaced local that is still listed has no fill any
    // more and is passed over.
    if (changed && !lir_function_remove_dead(fn))
      return 0;
  }
  return 1;
}
