// The pass va_args: variadic functions become plain ones. A call packs its variadic arguments into a private
// buffer, 4-byte aligned slots in argument order, and passes the buffer's address; inside the function the list
// operations become loads and stores of a pointer into that buffer, and the last parameter becomes the pointer.
#include "lir_build.h"
#include "lir_const.h"
#include "lir_opt_passes.h"
#include "lir_pass_internal.h"

namespace {

using lir_pass::PoolVec;

const lir_type kListPointer = lir_type_make_pointer(lir_width_32, 5);
const lir_type kI32 = lir_type_make(lir_kind_int, lir_width_32, 1);

// The varargs type of the last parameter is the only sign of a variadic function, so it must stay
// in place until all calls are lowered.
bool isVariadic(const lir_function *fn) {
  return fn->param_count && lir_type_get_kind(fn->param_types[fn->param_count - 1]) == lir_kind_varargs;
}

// Rounds up to a multiple of 4: 1 byte takes 4, 6 take 8. lowerCall and lowerNext both use it, so
// writer and reader step through the buffer alike.
uint32_t slotBytes(lir_type t) { return (lir_type_byte_size(t) + 3u) & ~3u; }

// An ordered node in the block, right before the anchor.
lir_node *pinBefore(lir_node *anchor, lir_node *node) {
  // A null node from a failed build is passed on for the caller to test.
  if (node) {
    lir_node_pin_at_block_end(node, anchor->block);
    lir_node_move_before(anchor, node);
  }
  return node;
}

lir_node *load(lir_context *ctx, lir_node *anchor, lir_type type, uint32_t alignment, lir_node *address) {
  return pinBefore(anchor, lir_build_unary_imm(ctx, anchor->block, LIR_OP_LOAD, type, alignment, address));
}

lir_node *store(lir_context *ctx, lir_node *anchor, uint32_t alignment, lir_node *address, lir_node *value) {
  return pinBefore(anchor, lir_build_binary_imm(ctx, anchor->block, LIR_OP_STORE, 0, alignment, address, value));
}

lir_node *offsetAddress(lir_context *ctx, lir_node *anchor, lir_node *base, uint32_t offset) {
  // The first slot is the buffer's own address and needs no addition.
  if (!offset)
    return base;
  lir_node *c = lir_pass::placeBefore(anchor, lir_build_const_u32(ctx, anchor->block, kI32, 1, &offset));
  return c ? lir_pass::placeBefore(anchor, lir_build_binary(ctx, anchor->block, LIR_OP_IADD, base->type, base, c))
           : nullptr;
}

// The list operation's node gives way to the nodes that do its work: its ordering goes to them, it goes.
bool retire(lir_node *node) {
  lir_node_delete(node);
  return true;
}

// Builds the buffer in the entry block, stores the variadic arguments into it before the call, and
// puts a new call with the fixed arguments and the buffer in place of the old one.
bool lowerCall(lir_context *ctx, lir_function *caller, lir_node *call) {
  lir_function *callee = static_cast<lir_function *>(call->payload_ptr);
  uint32_t k = callee->param_count - 1, operands = lir_node_num_operands(call);
  lir_block *entry = caller->cfg->entry;
  PoolVec<lir_node *> args(ctx->pool);
  for (uint32_t i = 0; i < operands; ++i)
    if (!args.push(lir_node_get_operand(call, i)))
      return false;
  // Missing fixed arguments are filled with null, so that the variadic ones start at index k in
  // every case.
  while (args.count < k)
    if (!args.push(nullptr))
      return false;
  // A call without variadic arguments still gets one undefined 4-byte slot, so the buffer is never
  // of size 0.
  if (args.count == k) {
    lir_node *undef = lir_build_node(ctx, entry, LIR_OP_UNDEF, kI32);
    if (!undef || !args.push(undef))
      return false;
  }
  // An 8-bit and a 64-bit argument take 4 and 8 bytes: the size is 12 and the stores below go to
  // offsets 0 and 4.
  uint32_t size = 0;
  for (uint32_t i = k; i < args.count; ++i)
    size += args[i] ? slotBytes(args[i]->type) : 4u;
  lir_node *buffer = lir_build_alloca(ctx, entry, kListPointer, size, 0, 4);
  if (!buffer)
    return false;
  // In the entry block itself the buffer has to stand ahead of the call, since the stores placed
  // before the call use its address.
  if (entry == call->block)
    lir_pass::placeBefore(call, buffer);
  PoolVec<lir_node *> kept(ctx->pool);
  for (uint32_t i = 0; i < k; ++i)
    if (!kept.push(args[i]))
      return false;
  // The buffer takes the place of the variadic arguments, so the new call has exactly param_count
  // operands.
  if (!kept.push(buffer))
    return false;
  lir_node *fresh = lir_build_call(ctx, call->block, callee, kept.count, kept.items);
  if (!fresh)
    return false;
  fresh->type = call->type;
  PoolVec<lir_node *> stores(ctx->pool);
  for (uint32_t i = k, offset = 0; i < args.count; ++i) {
    if (!args[i])
      continue;
    lir_node *at = offsetAddress(ctx, call, buffer, offset);
    lir_node *s = at ? store(ctx, call, 4, at, args[i]) : nullptr;
    // Each store comes after whatever the call came after. This has to be copied now, because the
    // call's incoming order edges are removed below.
    if (!s || !lir_pass::copyOrderPreds(call, s) || !stores.push(s))
      return false;
    offset += slotBytes(args[i]->type);
  }
  // The call's old predecessors now reach it through the stores, so the direct edges are replaced
  // by one from each store.
  lir_graph_remove_node_edges(caller->nodes, &call->graph, 0, LIR_EDGE_ORDER);
  for (lir_node *s : stores)
    if (!lir_node_add_order_edge(caller, s, call))
      return false;
  pinBefore(call, fresh);
  // Copied after the edges are rebuilt, so the new call inherits the stores as predecessors and
  // cannot run before the buffer is filled.
  if (!lir_pass::copyOrdering(call, fresh))
    return false;
  lir_node_replace_uses(call, fresh);
  return retire(call);
}

bool lowerNext(lir_context *ctx, lir_node *node) {
  lir_node *list = lir_node_get_operand(node, 0);
  if (!list)
    return true;
  // The list variable holds a pointer to the next unread slot: it is loaded, advanced by the slot
  // size and written back, and the argument is read through the old pointer.
  lir_node *p = load(ctx, node, kListPointer, 1, list);
  if (!p || !lir_pass::copyOrderPreds(node, p))
    return false;
  lir_node *next = offsetAddress(ctx, node, p, slotBytes(node->type));
  lir_node *advance = next ? store(ctx, node, 1, list, next) : nullptr;
  // The write-back must follow the load of the same variable. What was ordered after the node
  // waits for the write-back, so the next list operation sees the advanced pointer.
  if (!advance || !lir_node_add_order_edge(lir_node_function(node), p, advance) ||
      !lir_pass::copyOrderSuccs(node, advance))
    return false;
  lir_node *value = load(ctx, node, node->type, 4, p);
  if (!value || !lir_pass::copyOrdering(node, value))
    return false;
  lir_node_replace_uses(node, value);
  return retire(node);
}

bool lowerCopy(lir_context *ctx, lir_node *node) {
  lir_node *to = lir_node_get_operand(node, 0), *from = lir_node_get_operand(node, 1);
  if (!to || !from)
    return true;
  // A list is just its pointer, so copying it is one load from the source and one store to the
  // destination; both then walk the same buffer independently.
  lir_node *p = load(ctx, node, kListPointer, 1, from);
  lir_node *s = p ? store(ctx, node, 1, to, p) : nullptr;
  if (!s || !lir_pass::copyOrdering(node, p) || !lir_pass::copyOrdering(node, s) ||
      !lir_node_add_order_edge(lir_node_function(node), p, s))
    return false;
  return retire(node);
}

bool lowerStart(lir_context *ctx, lir_function *fn, lir_node *node) {
  lir_node *list = lir_node_get_operand(node, 0);
  if (!list || !fn->param_count)
    return true;
  // The variadic parameter itself becomes the list's start. Its declared type is changed to this
  // pointer type only at the end of the pass.
  lir_node *param = lir_build_parameter(ctx, fn->cfg->entry, kListPointer, fn->param_count - 1);
  if (!param)
    return false;
  // The parameter has to be defined before the store that uses it when both are in the entry
  // block.
  if (fn->cfg->entry == node->block)
    lir_pass::placeBefore(node, param);
  lir_node *s = store(ctx, node, 1, list, param);
  if (!s || !lir_pass::copyOrdering(node, s))
    return false;
  return retire(node);
}

bool lowerNode(lir_context *ctx, lir_function *fn, lir_node *n) {
  switch (n->opcode) {
  case LIR_OP_CALL: {
    lir_function *callee = static_cast<lir_function *>(n->payload_ptr);
    // A call with no callee in its payload, or with a plain callee, succeeds without change.
    return !callee || !isVariadic(callee) || lowerCall(ctx, fn, n);
  }
  case LIR_OP_VA_ARG:
    return lowerNext(ctx, n);
  case LIR_OP_VA_COPY:
    return lowerCopy(ctx, n);
  case LIR_OP_VA_END:
    // Ending a list needs no work, as nothing beyond the pointer was set up; only its place in the
    // order is handed on.
    return lir_pass::deleteOrdered(n);
  case LIR_OP_VA_START:
    return lowerStart(ctx, fn, n);
  default:
    return true;
  }
}

bool lowerFunction(lir_pass_state *state, lir_function *fn) {
  lir_context *ctx = state->context;
  // A snapshot, since the lowerings insert and delete nodes; the loads, stores and calls they
  // create are not visited.
  return lir_pass::eachSnapshotNode(state->scratch_pool, fn, lir_pass::BlockOrder::List,
                                    [ctx, fn](lir_node *n) { return lowerNode(ctx, fn, n); });
}

} // namespace

int lir_va_args(lir_pass_state *state) {
  lir_module *module = state->module;
  bool any = false;
  for (lir_list_cell *c = module->function_list; c; c = c->next)
    any = any || isVariadic(static_cast<lir_function *>(c->item));
  if (!any)
    return 1;
  lir_pass::NoSimplify hold(state->context);
  // All bodies are lowered before any parameter type changes: isVariadic reads that type to
  // recognise callees, so changing one early would leave later calls to it unlowered.
  for (lir_list_cell *c = module->function_list; c; c = c->next)
    if (!lowerFunction(state, static_cast<lir_function *>(c->item)))
      return 0;
  // Every variadic function takes the buffer's address now, whether or not this module calls it.
  for (lir_list_cell *c = module->function_list; c; c = c->next) {
    lir_function *fn = static_cast<lir_function *>(c->item);
    if (isVariadic(fn))
      fn->param_types[fn->param_count - 1] = kListPointer;
  }
  return 1;
}
