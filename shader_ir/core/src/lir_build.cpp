// LIR node builders, simplify-on-build and the ordered builder interface.
#include "lir_build.h"

#include <string.h>

#include "cmpbe_list.h"
#include "lir_opcode.h"
#include "lir_seams.h"

namespace {

// Hands the node to the simplifier while the context asks for it; the module's in-builder word is 1 meanwhile.
lir_node *simplify(lir_context *ctx, lir_node *node) {
  // Passing null through lets builders wrap a failed make call without a check of their own.
  if (!node)
    return nullptr;
  lir_module *module = ctx->module;
  // The old value is put back rather than 0, so a builder entered while the word is already 1
  // leaves it at 1.
  uint32_t saved = module->in_builder;
  module->in_builder = 1;
  // All three conditions must hold, otherwise the node is returned as built. The simplifier's
  // result replaces the node, so callers must go on with the returned pointer and not with the one
  // they passed in.
  if (!ctx->simplify_suspended && lir_context_has_option(ctx, LIR_OPT_SIMPLIFY_ON_BUILD) &&
      !lir_context_has_option(ctx, LIR_OPT_SWIZZLES_LEGAL))
    node = lir_simplify_node(ctx, node); // null when the simplifier fails: the builder fails
  module->in_builder = saved;
  return node;
}

// A node with operands 0..n-1 and the given payload words, not simplified.
lir_node *make(lir_block *block, lir_opcode opcode, lir_type type, uint32_t n, lir_node *const *values) {
  // With n at 0 the values array is not read and may be null, which lir_build_ivec3_op relies on.
  lir_node *node = lir_node_new(block, opcode, type);
  if (!node)
    return nullptr;
  for (uint32_t i = 0; i < n; ++i)
    if (!lir_node_set_operand(node, i, values[i]))
      return nullptr;
  return node;
}

// The common path of the builders without payload: make the node, attach its operands, then offer
// it to the simplifier.
lir_node *build(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type, uint32_t n,
                lir_node *const *values) {
  return simplify(ctx, make(block, opcode, type, n, values));
}

// Uses make rather than build because the payload word has to be in place before the simplifier
// sees the node.
lir_node *buildImm(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type, uint32_t word, uint32_t n,
                   lir_node *const *values) {
  lir_node *node = make(block, opcode, type, n, values);
  if (!node)
    return nullptr;
  node->payload[0] = word;
  return simplify(ctx, node);
}

// The payload words each addressed access keeps.
uint32_t accessWords(lir_opcode opcode) {
  // Bit w of the mask stands for payload word w: 0x77 is binary 01110111, so words 3 and 7 are
  // dropped. An opcode missing from this list keeps no words at all, so a new access needs a case
  // here.
  switch (opcode) {
  case LIR_OP_DERIVATIVE:
    return 0x3f; // 0..5
  // Word 4 of the texture operations is the texture kind.
  case LIR_OP_TEXTURE_211:
  case LIR_OP_TEXTURE_212:
    return 0x77; // 0, 1, 2, 4, 5, 6
  case LIR_OP_TEXTURE_213:
  case LIR_OP_TEXTURE_215:
    return 0x3f; // 0..5
  case LIR_OP_TEXTURE_214:
    return 0xff; // 0..7
  case LIR_OP_ADDRESSED_ACCESS_296:
    return 0x27; // 0, 1, 2, 5
  default:
    return 0;
  }
}

// Words outside the opcode's mask are not copied, so what a caller puts there has no effect on the
// node. Simplifying is left to the caller.
lir_node *makeAccess(lir_block *block, lir_opcode opcode, lir_type type, const uint32_t words[8], uint32_t n,
                     lir_node *const *values) {
  lir_node *node = make(block, opcode, type, n, values);
  if (!node)
    return nullptr;
  uint32_t keep = accessWords(opcode);
  for (int w = 0; w < 8; ++w)
    if (keep >> w & 1u)
      node->payload[w] = words[w];
  return node;
}

// Only stores the pointer, so the symbol must outlive the node.
lir_node *makeSymbolRef(lir_block *block, lir_opcode opcode, lir_type type, lir_symbol *symbol) {
  lir_node *node = lir_node_new(block, opcode, type);
  if (node)
    node->payload_ptr = symbol;
  return node;
}

// The lanes go into the payload as raw bytes, one signed byte for each of the 16 lanes, which
// fills four payload words.
lir_node *makeSwizzle(lir_block *block, lir_type type, lir_swizzle swizzle, lir_node *value) {
  lir_node *node = make(block, LIR_OP_SWIZZLE, type, 1, &value);
  if (node)
    memcpy(node->payload, swizzle.lane, sizeof(swizzle.lane));
  return node;
}

} // namespace

lir_node *lir_build_node(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type) {
  lir_node *node;
  // An undefined value becomes a zero constant only if its type has a kind; one without a kind
  // stays an undefined node even with the option on.
  if (opcode == LIR_OP_UNDEF && lir_type_get_kind(type) != lir_kind_none &&
      lir_context_has_option(ctx, LIR_OPT_UNDEF_AS_ZERO))
    node = lir_build_const_zero(ctx, block, type);
  else
    node = lir_node_new(block, opcode, type);
  return simplify(ctx, node);
}

// The address of the parameter serves as a one-element operand array; it is read only during the
// call.
lir_node *lir_build_unary(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type, lir_node *a) {
  return build(ctx, block, opcode, type, 1, &a);
}

lir_node *lir_build_binary(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type, lir_node *a,
                           lir_node *b) {
  lir_node *values[] = {a, b};
  return build(ctx, block, opcode, type, 2, values);
}

lir_node *lir_build_ternary(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type, lir_node *a,
                            lir_node *b, lir_node *c) {
  lir_node *values[] = {a, b, c};
  return build(ctx, block, opcode, type, 3, values);
}

// The bound in the parameter is not enforced by the language, so the caller must really supply
// four entries. The same goes for the longer forms that follow.
lir_node *lir_build_quaternary(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type,
                               lir_node *const values[4]) {
  return build(ctx, block, opcode, type, 4, values);
}
lir_node *lir_build_nary5(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type,
                          lir_node *const values[5]) {
  return build(ctx, block, opcode, type, 5, values);
}
lir_node *lir_build_nary6(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type,
                          lir_node *const values[6]) {
  return build(ctx, block, opcode, type, 6, values);
}
lir_node *lir_build_nary7(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type,
                          lir_node *const values[7]) {
  return build(ctx, block, opcode, type, 7, values);
}
lir_node *lir_build_nary9(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type,
                          lir_node *const values[9]) {
  return build(ctx, block, opcode, type, 9, values);
}

// The word ends up in payload[0] before the node is simplified.
lir_node *lir_build_unary_imm(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type, uint32_t word,
                              lir_node *a) {
  return buildImm(ctx, block, opcode, type, word, 1, &a);
}

lir_node *lir_build_binary_imm(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type, uint32_t word,
                               lir_node *a, lir_node *b) {
  lir_node *values[] = {a, b};
  return buildImm(ctx, block, opcode, type, word, 2, values);
}

// Takes the same path as lir_build_unary_imm, so a change there applies here as well.
lir_node *lir_build_unary_imm2(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type, uint32_t word,
                               lir_node *a) {
  return lir_build_unary_imm(ctx, block, opcode, type, word, a);
}

lir_node *lir_build_binary_imm2(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type, uint32_t word,
                                lir_node *a, lir_node *b) {
  return lir_build_binary_imm(ctx, block, opcode, type, word, a, b);
}

// Gives the same node as lir_build_binary; the two entry points differ in name only.
lir_node *lir_build_binary2(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type, lir_node *a,
                            lir_node *b) {
  return lir_build_binary(ctx, block, opcode, type, a, b);
}

lir_node *lir_build_ternary2(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type, lir_node *a,
                             lir_node *b, lir_node *c) {
  return lir_build_ternary(ctx, block, opcode, type, a, b, c);
}

// The operation is built as a vector of three 32-bit ints whatever was requested. Only a request
// for exactly one 32-bit int is narrowed, by a swizzle that picks lane 0. For other requests the
// vector comes back unchanged, so the result's type can differ from the requested one.
lir_node *lir_build_ivec3_op(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type requested) {
  lir_node *node = build(ctx, block, opcode, lir_type_make(lir_kind_int, lir_width_32, 3), 0, nullptr);
  if (!node || requested != lir_type_make(lir_kind_int, lir_width_32, 1))
    return node;
  uint32_t words[4];
  lir_swizzle_to_words(lir_swizzle_single(0), words);
  return lir_build_swizzle(ctx, block, requested, words, node);
}

// The four words hold the 16 lane bytes in packed form, the layout lir_swizzle_to_words produces.
lir_node *lir_build_swizzle(lir_context *ctx, lir_block *block, lir_type type, const uint32_t words[4],
                            lir_node *value) {
  return simplify(ctx, makeSwizzle(block, type, lir_swizzle_copy(words), value));
}

// Each lane picks one component from the operands. The selector is completed before it is stored:
// lanes past the type's count become -1, and open lanes within it get a value, so the node has no
// undefined lane inside its width.
lir_node *lir_build_vector_combine(lir_context *ctx, lir_block *block, lir_type type, const uint32_t selector[4],
                                   uint32_t count, lir_node *const *values) {
  lir_swizzle lanes = lir_swizzle_copy(selector);
  uint32_t n = lir_type_count(type);
  // Going upwards matters, since an odd lane copies its left neighbour after that one has been
  // filled. For four lanes, 5, -1, -1, 2 becomes 5, 5, 0, 2: lane 1 copies lane 0, and lane 2 is
  // even and gets 0.
  for (uint32_t i = 0; i < 16; ++i) {
    if (i >= n)
      lanes.lane[i] = -1;
    else if (lanes.lane[i] < 0)
      lanes.lane[i] = i % 2 == 0 ? 0 : lanes.lane[i - 1];
  }
  lir_node *node = make(block, LIR_OP_VECTOR_COMBINE, type, count, values);
  if (!node)
    return nullptr;
  memcpy(node->payload, lanes.lane, sizeof(lanes.lane));
  return simplify(ctx, node);
}

// A value that already has the wanted count is returned as it is, even if its components differ.
// Otherwise component 0 is repeated: a scalar widened to 3 uses lanes 0, 0, 0. The new node goes
// into the value's own block.
lir_node *lir_build_splat(lir_context *ctx, lir_node *value, uint32_t count) {
  if (lir_type_count(value->type) == count)
    return value;
  lir_swizzle lanes = lir_swizzle_undef();
  for (uint32_t i = 0; i < count && i < 16; ++i)
    lanes.lane[i] = 0;
  lir_type type = lir_type_with_count(value->type, count);
  return simplify(ctx, makeSwizzle(value->block, type, lanes, value));
}

// Unlike lir_build_splat this builds a swizzle even when the counts match, because the chosen
// component still has to be spread. The component is stored in a signed byte, so it must stay
// below 128.
lir_node *lir_build_broadcast_component(lir_context *ctx, lir_node *value, lir_type type, uint32_t component) {
  lir_swizzle lanes = lir_swizzle_undef();
  for (uint32_t i = 0; i < lir_type_count(type) && i < 16; ++i)
    lanes.lane[i] = static_cast<int8_t>(component);
  return simplify(ctx, makeSwizzle(value->block, type, lanes, value));
}

// The node has type 0, as it yields no value, and takes five operands with the word in payload[0].
lir_node *lir_build_op250(lir_context *ctx, lir_block *block, uint32_t word, lir_node *const values[5]) {
  return buildImm(ctx, block, LIR_OP_MEMCPY, 0, word, 5, values);
}

// This builder and those up to lir_build_access215 differ only in opcode and operand count. Which
// of the eight words survive is decided by accessWords.
lir_node *lir_build_access210(lir_context *ctx, lir_block *block, lir_type type, const uint32_t words[8],
                              lir_node *const values[1]) {
  return simplify(ctx, makeAccess(block, LIR_OP_DERIVATIVE, type, words, 1, values));
}
lir_node *lir_build_access211(lir_context *ctx, lir_block *block, lir_type type, const uint32_t words[8],
                              lir_node *const values[4]) {
  return simplify(ctx, makeAccess(block, LIR_OP_TEXTURE_211, type, words, 4, values));
}
lir_node *lir_build_access212(lir_context *ctx, lir_block *block, lir_type type, const uint32_t words[8],
                              lir_node *const values[5]) {
  return simplify(ctx, makeAccess(block, LIR_OP_TEXTURE_212, type, words, 5, values));
}
lir_node *lir_build_access213(lir_context *ctx, lir_block *block, lir_type type, const uint32_t words[8],
                              lir_node *const values[5]) {
  return simplify(ctx, makeAccess(block, LIR_OP_TEXTURE_213, type, words, 5, values));
}
lir_node *lir_build_access214(lir_context *ctx, lir_block *block, lir_type type, const uint32_t words[8],
                              lir_node *const values[5]) {
  return simplify(ctx, makeAccess(block, LIR_OP_TEXTURE_214, type, words, 5, values));
}
lir_node *lir_build_access215(lir_context *ctx, lir_block *block, lir_type type, const uint32_t words[8],
                              lir_node *const values[5]) {
  return simplify(ctx, makeAccess(block, LIR_OP_TEXTURE_215, type, words, 5, values));
}
// Left out of simplification, so the node returned is the very one that was made.
lir_node *lir_build_access296(lir_context *, lir_block *block, lir_type type, const uint32_t words[8],
                              lir_node *const values[6]) {
  return makeAccess(block, LIR_OP_ADDRESSED_ACCESS_296, type, words, 6, values);
}

// Does not enter the node in the block's phi_list, unlike lir_build_phi_typed.
lir_node *lir_build_phi(lir_block *block) { return lir_node_new(block, LIR_OP_PHI, 0); }

lir_node *lir_build_phi_typed(lir_context *ctx, lir_block *block, lir_type type) {
  // The list cell is allocated first, so that running out of memory here leaves no phi behind that
  // the block's list does not know.
  auto *cell = static_cast<lir_list_cell *>(cmpbe_list_node_new(ctx->pool, sizeof(lir_list_cell)));
  lir_node *phi = cell ? lir_node_new(block, LIR_OP_PHI, type) : nullptr;
  if (!phi)
    return nullptr;
  cell->item = phi;
  // Pushing to the front means the list holds the phis in reverse order of creation.
  cmpbe_list_push_front(&block->phi_list, cell);
  return phi;
}

// The node must also be in the function's locals set; if that insertion fails the builder reports
// failure although the node exists.
lir_node *lir_build_alloca(lir_context *, lir_block *block, lir_type type, uint32_t word0, uint32_t word1,
                           uint32_t word2) {
  lir_node *node = lir_node_new(block, LIR_OP_ALLOCA, type);
  if (!node)
    return nullptr;
  node->payload[0] = word0;
  node->payload[1] = word1;
  node->payload[2] = word2;
  return cmpbe_ptrset_insert(block->function->locals, node) ? node : nullptr;
}

// Neither this nor the two builders below call the simplifier, so the reference keeps its opcode
// and symbol pointer.
lir_node *lir_build_symbol_address(lir_context *, lir_block *block, lir_type type, lir_symbol *symbol) {
  return makeSymbolRef(block, LIR_OP_SYMBOL_ADDRESS, type, symbol);
}
lir_node *lir_build_symbol_ref63(lir_context *, lir_block *block, lir_type type, lir_symbol *symbol) {
  return makeSymbolRef(block, LIR_OP_BUFFER_REF, type, symbol);
}
lir_node *lir_build_symbol_ref69(lir_context *, lir_block *block, lir_type type, lir_symbol *symbol) {
  return makeSymbolRef(block, LIR_OP_UNIFORM_BUFFER_OFFSET, type, symbol);
}

// Any non-zero flag counts as set. The first takes bit 0 and the second bit 1 of payload[1], so
// both together give 3.
lir_node *lir_build_barrier(lir_context *, lir_block *block, lir_opcode opcode, uint32_t scope, int first_flag,
                            int second_flag) {
  lir_node *node = lir_node_new(block, opcode, 0);
  if (!node)
    return nullptr;
  node->payload[0] = scope;
  node->payload[1] = (first_flag ? 1u : 0u) | (second_flag ? 2u : 0u);
  return node;
}

// A null array means no operands, whatever the count says.
lir_node *lir_build_op314(lir_context *, lir_block *block, uint32_t count, lir_node *const *values) {
  return make(block, LIR_OP_RESERVED_314, 0, values ? count : 0, values);
}
lir_node *lir_build_op315(lir_context *, lir_block *block, uint32_t count, lir_node *const *values) {
  return make(block, LIR_OP_RESERVED_315, 0, values ? count : 0, values);
}

// Copies a node along with its operands, phi inputs included, but without running the simplifier.
// Locals go into the function's entry block and other nodes into the original's block, so the
// clone of a phi can share the original's incoming control-flow edges.
lir_node *lir_node_clone(lir_context *, lir_node *node) {
  lir_function *function = lir_node_function(node);
  bool local = node->opcode == LIR_OP_ALLOCA;
  lir_block *block = local ? function->cfg->entry : node->block;
  lir_node *copy = lir_node_new(block, node->opcode, node->type);
  if (!copy)
    return nullptr;
  // Other flag bits describe the original's own state and are not carried over.
  copy->flags = node->flags & (LIR_NODE_ORDERED | LIR_NODE_ATTRIBUTE_BITS);
  memcpy(copy->payload, node->payload, sizeof(copy->payload));
  copy->payload_ptr = node->payload_ptr;
  if (copy->flags & LIR_NODE_ORDERED) {
    // An ordered node is off the worklist whatever its uses.
    copy->flags &= ~LIR_NODE_ORDERED;
    // Pinning places the clone at the end of the block, not next to the original.
    lir_node_pin_at_block_end(copy, block);
  }
  // Only data edges are walked, so order edges of the original are not repeated. A caller that
  // needs the clone ordered against other side effects must add that itself.
  for (lir_edge *edge = node->graph.lists[LIR_EDGE_DATA][0]; edge; edge = edge->next[0]) {
    auto *data = reinterpret_cast<lir_node_edge *>(edge);
    lir_node *value = reinterpret_cast<lir_node *>(edge->ends[0]);
    // A phi input is identified by its control-flow edge instead of an operand slot, so it needs
    // its own call.
    if (data->phi_input) {
      if (!lir_phi_add_incoming_edge(function, value, copy, data->cfg_edge))
        return nullptr;
    } else if (!lir_node_set_operand(copy, data->slot, value)) {
      return nullptr;
    }
  }
  // Keeps the rule of lir_build_alloca that each local it makes is in the function's locals set.
  if (local && !cmpbe_ptrset_insert(function->locals, copy))
    return nullptr;
  return copy;
}

// Turns the node into a copy of value in place, so existing users stay attached and now see the
// value. Type and payload are left alone.
int lir_node_make_copy(lir_node *node, lir_node *value) {
  // Each removal takes the head off the list, so the head is read afresh every time; stepping
  // through next links would use an edge already removed.
  while (lir_edge *edge = node->graph.lists[LIR_EDGE_DATA][0])
    lir_edge_remove_requeue(edge);
  node->opcode = LIR_OP_COPY;
  return lir_node_set_operand(node, 0, value);
}

// ---- the ordered builder interface ----

namespace {

// Chains the side effects of a block in build order: building A, B and C there adds the edges A to
// B and B to C. Nodes without side effects pass through untouched, as does null, so a failed build
// stays a failure. Blocks are tracked apart, so no edge is added between them.
lir_node *order(lir_context *ctx, lir_node *node) {
  if (!node || !lir_node_has_side_effects(ctx, node))
    return node;
  // Taken from the node and not from the builder's argument, since simplifying may have returned a
  // different node.
  lir_block *block = node->block;
  lir_node_pin_at_block_end(node, block);
  cutils_ptr_map *map = &ctx->module->last_side_effect;
  void *previous = nullptr;
  // The builder can hand back the node that is already the last one recorded; without the
  // comparison it would get an edge to itself.
  if (cutils_ptr_map_get(map, block, &previous) == DRV_STATUS_OK && previous && previous != node &&
      !lir_node_add_order_edge(block->function, static_cast<lir_node *>(previous), node))
    return nullptr;
  // Makes this node the one that the next side effect in the block is linked to.
  if (cutils_ptr_map_insert(map, block, node) != DRV_STATUS_OK)
    return nullptr;
  return node;
}

} // namespace

// The lir_api_ builders order whatever the plain builder returns, after simplification. A side
// effect built with the plain function is not recorded, so later nodes are not linked to it.
lir_node *lir_api_build_node(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type) {
  return order(ctx, lir_build_node(ctx, block, opcode, type));
}
lir_node *lir_api_build_unary(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type, lir_node *a) {
  return order(ctx, lir_build_unary(ctx, block, opcode, type, a));
}
lir_node *lir_api_build_binary(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type, lir_node *a,
                               lir_node *b) {
  return order(ctx, lir_build_binary(ctx, block, opcode, type, a, b));
}
lir_node *lir_api_build_ternary(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type, lir_node *a,
                                lir_node *b, lir_node *c) {
  return order(ctx, lir_build_ternary(ctx, block, opcode, type, a, b, c));
}
lir_node *lir_api_build_quaternary(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type,
                                   lir_node *const values[4]) {
  return order(ctx, lir_build_quaternary(ctx, block, opcode, type, values));
}
lir_node *lir_api_build_nary5(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type,
                              lir_node *const values[5]) {
  return order(ctx, lir_build_nary5(ctx, block, opcode, type, values));
}
lir_node *lir_api_build_nary6(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type,
                              lir_node *const values[6]) {
  return order(ctx, lir_build_nary6(ctx, block, opcode, type, values));
}
lir_node *lir_api_build_nary7(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type,
                              lir_node *const values[7]) {
  return order(ctx, lir_build_nary7(ctx, block, opcode, type, values));
}
lir_node *lir_api_build_nary9(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type,
                              lir_node *const values[9]) {
  return order(ctx, lir_build_nary9(ctx, block, opcode, type, values));
}
lir_node *lir_api_build_unary_imm(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type,
                                  uint32_t word, lir_node *a) {
  // Outside mode one, an operand in address space 9 overrides the caller's word with 1. This has
  // to happen before the build, as the word is stored and seen by the simplifier there.
  if (!lir_context_is_mode_one(ctx) && a && lir_type_address_space(a->type) == 9)
    word = 1;
  return order(ctx, lir_build_unary_imm(ctx, block, opcode, type, word, a));
}
// The word is passed on unchanged; the address space rule of the unary form is not applied.
lir_node *lir_api_build_binary_imm(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type,
                                   uint32_t word, lir_node *a, lir_node *b) {
  return order(ctx, lir_build_binary_imm(ctx, block, opcode, type, word, a, b));
}
lir_node *lir_api_build_binary2(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type, lir_node *a,
                                lir_node *b) {
  return order(ctx, lir_build_binary2(ctx, block, opcode, type, a, b));
}
lir_node *lir_api_build_ternary2(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type type, lir_node *a,
                                 lir_node *b, lir_node *c) {
  return order(ctx, lir_build_ternary2(ctx, block, opcode, type, a, b, c));
}
lir_node *lir_api_build_ivec3_op(lir_context *ctx, lir_block *block, lir_opcode opcode, lir_type requested) {
  return order(ctx, lir_build_ivec3_op(ctx, block, opcode, requested));
}
lir_node *lir_api_build_op250(lir_context *ctx, lir_block *block, uint32_t word, lir_node *const values[5]) {
  return order(ctx, lir_build_op250(ctx, block, word, values));
}
lir_node *lir_api_build_access210(lir_context *ctx, lir_block *block, lir_type type, const uint32_t words[8],
                                  lir_node *const values[1]) {
  return order(ctx, lir_build_access210(ctx, block, type, words, values));
}
lir_node *lir_api_build_access211(lir_context *ctx, lir_block *block, lir_type type, const uint32_t words[8],
                                  lir_node *const values[4]) {
  return order(ctx, lir_build_access211(ctx, block, type, words, values));
}
lir_node *lir_api_build_access212(lir_context *ctx, lir_block *block, lir_type type, const uint32_t words[8],
                                  lir_node *const values[5]) {
  return order(ctx, lir_build_access212(ctx, block, type, words, values));
}
lir_node *lir_api_build_access213(lir_context *ctx, lir_block *block, lir_type type, const uint32_t words[8],
                                  lir_node *const values[5]) {
  return order(ctx, lir_build_access213(ctx, block, type, words, values));
}
lir_node *lir_api_build_access214(lir_context *ctx, lir_block *block, lir_type type, const uint32_t words[8],
                                  lir_node *const values[5]) {
  return order(ctx, lir_build_access214(ctx, block, type, words, values));
}
lir_node *lir_api_build_access215(lir_context *ctx, lir_block *block, lir_type type, const uint32_t words[8],
                                  lir_node *const values[5]) {
  return order(ctx, lir_build_access215(ctx, block, type, words, values));
}
lir_node *lir_api_build_call(lir_context *ctx, lir_block *block, lir_function *callee, uint32_t count,
                             lir_node *const *args) {
  return order(ctx, lir_build_call(ctx, block, callee, count, args));
}
// Mode 0 sets the first flag, 1 the second and 2 both, so payload[1] becomes 1, 2 or 3. Any other
// mode sets neither.
lir_node *lir_api_build_barrier_216(lir_context *ctx, lir_block *block, uint32_t scope, uint32_t mode) {
  return order(ctx,
               lir_build_barrier(ctx, block, LIR_OP_BARRIER, scope, mode == 0 || mode == 2, mode == 1 || mode == 2));
}
// Decodes the mode in the same way as lir_api_build_barrier_216, so the two should be changed
// together.
lir_node *lir_api_build_barrier_217(lir_context *ctx, lir_block *block, uint32_t scope, uint32_t mode) {
  return order(ctx, lir_build_barrier(ctx, block, LIR_OP_FENCE, scope, mode == 0 || mode == 2, mode == 1 || mode == 2));
}

// The bounds are built with the value's own component count and width, so all three operands have
// matching shapes, and they go into the value's block. If either constant fails, no clamp is
// built.
lir_node *lir_build_clamp_const(lir_context *ctx, lir_node *value, double lo, double hi) {
  uint32_t n = lir_type_count(value->type), width = lir_type_width_class(value->type);
  lir_node *low = lir_build_const_float(ctx, value->block, n, width, lo);
  lir_node *high = low ? lir_build_const_float(ctx, value->block, n, width, hi) : nullptr;
  if (!high)
    return nullptr;
  return lir_api_build_ternary(ctx, value->block, LIR_OP_FCLAMP, value->type, value, low, high);
}

// Built through the plain interface, so unlike lir_build_clamp_const the result does not pass
// through order.
lir_node *lir_build_max_zero(lir_context *ctx, lir_node *value) {
  lir_node *zero = lir_build_const_float(ctx, value->block, lir_type_count(value->type),
                                         lir_type_width_class(value->type), 0.0);
  return zero ? lir_build_binary(ctx, value->block, LIR_OP_FMAX, value->type, value, zero) : nullptr;
}
