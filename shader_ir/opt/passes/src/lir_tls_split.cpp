// The pass tls_load_store_split: loads and stores of thread-local memory whose known alignment is smaller than
// their size become aligned pieces of the sizes the memory can be accessed in.
#include <string.h>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_opt_passes.h"
#include "lir_pass_internal.h"

namespace {

using lir_pass::placeBefore;

// Bounds the lanes of a swizzle and the parts array in split; wider accesses are left alone by the
// pass.
constexpr uint32_t kMaxBytes = 16;

bool isPowerOfTwo(uint64_t v) { return v && !(v & (v - 1)); }
// The largest power of two dividing v, or 0 for 0: 12 gives 4. Of two powers of two joined by |,
// it picks the smaller and ignores a zero.
uint64_t lowestBit(uint64_t v) { return v & (~v + 1); }

bool isSplitOpcode(lir_opcode op) {
  return op == LIR_OP_LOAD || op == LIR_OP_LOAD_VOLATILE || op == LIR_OP_STORE || op == LIR_OP_STORE_VOLATILE;
}
bool isStore(const lir_node *n) { return n->opcode == LIR_OP_STORE || n->opcode == LIR_OP_STORE_VOLATILE; }

// The piece a window of `available` bytes allows: its size and whether it is accessed in 16-bit units.
void pieceFor(uint64_t available, uint32_t *bytes, bool *halves) {
  // Indexed by the bytes available, rounding down to a size that can be accessed: 5 gives 4, 7
  // gives 6, 11 gives 8 and 15 gives 12. Sizes 6 and 12 become three and six 16-bit lanes, the
  // others byte lanes. One byte or more always yields a piece, so the loop in split advances.
  static const uint8_t kSize[17] = {0, 1, 2, 3, 4, 4, 6, 6, 8, 8, 8, 8, 12, 12, 12, 12, 16};
  uint32_t a = available > kMaxBytes ? kMaxBytes : uint32_t(available);
  *bytes = kSize[a];
  *halves = *bytes == 6 || *bytes == 12;
}

lir_node *swizzleBytes(lir_context *ctx, lir_node *anchor, lir_type type, lir_swizzle lanes, lir_node *value) {
  uint32_t words[4];
  lir_swizzle_to_words(lanes, words);
  return placeBefore(anchor, lir_build_swizzle(ctx, anchor->block, type, words, value));
}

lir_node *reinterpret(lir_context *ctx, lir_node *anchor, lir_type type, lir_node *value) {
  // A null value passes through, so callers can chain this after a build and test once at the end.
  if (!value || value->type == type)
    return value;
  return placeBefore(anchor, lir_build_unary(ctx, anchor->block, LIR_OP_COPY, type, value));
}

lir_node *pieceAddress(lir_context *ctx, lir_node *s, uint64_t w) {
  lir_node *address = lir_node_get_operand(s, 0);
  // The first piece uses the original address, without an added constant.
  if (!w)
    return address;
  lir_type t = lir_type_make(lir_kind_int, lir_type_width_class(address->type), 1);
  lir_node *c = placeBefore(s, lir_build_const_u64(ctx, s->block, t, 1, &w));
  return c ? placeBefore(s, lir_build_binary(ctx, s->block, LIR_OP_IADD, address->type, address, c)) : nullptr;
}

bool orderLike(lir_node *s, lir_node *piece) {
  // The piece must be in the block's ordered sequence before it can take over the ordering of s. s
  // keeps its own ordering, as later pieces copy it too.
  lir_node_pin_at_block_end(piece, s->block);
  lir_node_move_before(s, piece);
  return lir_pass::copyOrdering(s, piece);
}

// Splits one access of L bytes into pieces; the window is m bytes from the start offset o.
bool split(lir_context *ctx, lir_node *s, uint64_t L, uint64_t h, uint64_t o) {
  bool store = isStore(s);
  // No piece may cross a multiple of m from the aligned base.
  uint64_t m = store ? h : (h < kMaxBytes ? h : kMaxBytes);
  const lir_type bytesType = lir_type_make(lir_kind_int, lir_width_8, uint32_t(L));
  lir_node *value = store ? reinterpret(ctx, s, bytesType, lir_node_get_operand(s, 1)) : nullptr;
  if (store && !value)
    return false;
  lir_node *parts[kMaxBytes];
  uint32_t partCount = 0;
  // For a load, the part each result byte comes from. With two pieces of 4 bytes it becomes
  // 0,0,0,0,1,1,1,1.
  lir_swizzle select = lir_swizzle_undef();
  for (uint64_t w = 0; w < L;) {
    // Bytes up to the next window boundary, then cut to what is left of the access. For L = 8, m =
    // 8, o = 4 the first piece has 4 bytes and ends on the boundary; the second is cut from 8 to
    // the remaining 4.
    uint64_t available = m - o % m;
    if (available > L - w)
      available = L - w;
    uint32_t bytes;
    bool halves;
    pieceFor(available, &bytes, &halves);
    // The alignment this piece can claim, which may be less than the window: m = 8 with o = 4
    // gives 4, and the next piece at o = 0 gives 8.
    uint32_t alignment = uint32_t(lowestBit(m | o));
    lir_type unit = halves ? lir_type_make(lir_kind_int, lir_width_16, bytes / 2)
                           : lir_type_make(lir_kind_int, lir_width_8, bytes);
    lir_node *address = pieceAddress(ctx, s, w);
    if (!address)
      return false;
    if (store) {
      lir_swizzle lanes = lir_swizzle_undef();
      // Picks bytes w to w + bytes - 1 of the stored value; the second 4-byte piece reads lanes
      // 4,5,6,7.
      for (uint32_t i = 0; i < bytes; ++i)
        lanes.lane[i] = int8_t(w + i);
      lir_node *part = swizzleBytes(ctx, s, lir_type_make(lir_kind_int, lir_width_8, bytes), lanes, value);
      part = reinterpret(ctx, s, unit, part);
      // The opcode of s is reused, so a volatile access is split into volatile pieces.
      lir_node *piece = part ? placeBefore(s, lir_build_binary_imm(ctx, s->block, s->opcode, 0, alignment, address,
                                                                   part))
                             : nullptr;
      if (!piece || !orderLike(s, piece))
        return false;
    } else {
      lir_node *piece = placeBefore(s, lir_build_unary_imm(ctx, s->block, s->opcode, unit, alignment, address));
      if (!piece || !orderLike(s, piece))
        return false;
      lir_node *asBytes = reinterpret(ctx, s, lir_type_make(lir_kind_int, lir_width_8, bytes), piece);
      lir_swizzle lanes = lir_swizzle_undef();
      // Each loaded part is spread to L byte lanes with its bytes already at their final places,
      // the rest undefined. The part at w = 4 puts its bytes 0 to 3 in lanes 4 to 7, and select
      // names that part for them.
      for (uint32_t i = 0; i < bytes; ++i) {
        lanes.lane[w + i] = int8_t(i);
        select.lane[w + i] = int8_t(partCount);
      }
      lir_node *placed = asBytes ? swizzleBytes(ctx, s, bytesType, lanes, asBytes) : nullptr;
      if (!placed)
        return false;
      parts[partCount++] = placed;
    }
    // o follows the position inside the window and w the position inside the access; both must
    // move by the same amount.
    o = (o + bytes) % m;
    w += bytes;
  }
  if (!store) {
    uint32_t words[4];
    lir_swizzle_to_words(select, words);
    // A window can cover the whole access, for example when the address proves a larger alignment
    // than the node states; then there is nothing to combine.
    lir_node *joined = partCount == 1 ? parts[0]
                                      : placeBefore(s, lir_build_vector_combine(ctx, s->block, bytesType, words,
                                                                                partCount, parts));
    lir_node *result = reinterpret(ctx, s, s->type, joined);
    if (!result)
      return false;
    lir_node_replace_uses(s, result);
  }
  // Last, since s is the anchor and the source of ordering for every piece above.
  return lir_pass::deleteOrdered(s);
}

} // namespace

// Describes an address as offset plus a multiple of the smaller of base and scale, where 0 means
// that part is absent. The result is usable only with known set. An alloca aligned to 16 plus the
// constant 4 gives base 16, scale 0 and offset 4.
lir_addr_align lir_addr_alignment(const lir_node *address) {
  lir_addr_align out{};
  switch (address->opcode) {
  case LIR_OP_IADD: {
    lir_addr_align a = lir_addr_alignment(lir_node_get_operand(address, 0));
    lir_addr_align b = lir_addr_alignment(lir_node_get_operand(address, 1));
    if (!a.known)
      out.base = b.base;
    else if (!b.known)
      out.base = a.base;
    else
      out.base = lowestBit(a.base | b.base);
    // The smaller nonzero scale wins, since a sum is only as aligned as its least aligned term.
    out.scale = !a.scale ? b.scale : !b.scale ? a.scale : (a.scale < b.scale ? a.scale : b.scale);
    out.offset = a.offset + b.offset;
    // One operand of unknown alignment makes the whole sum unknown, whatever the other gives.
    out.known = a.known && b.known;
    return out;
  }
  case LIR_OP_IMUL:
    for (uint32_t i = 0; i < 2; ++i) {
      lir_node *c = lir_node_get_operand(address, i);
      // A product is a multiple of its constant factor, which bounds the alignment only when it is
      // a power of two: x * 8 gives scale 8.
      if (c->opcode == LIR_OP_CONSTANT && isPowerOfTwo(lir_const_get_u64(c, 0))) {
        out.scale = lir_const_get_u64(c, 0);
        out.known = true;
      }
    }
    return out;
  case LIR_OP_SYMBOL_ADDRESS:
    out.base = address->payload_ptr ? static_cast<const lir_symbol *>(address->payload_ptr)->alignment : 0;
    out.known = true;
    return out;
  case LIR_OP_CONSTANT:
    out.offset = lir_const_get_u64(address, 0);
    out.base = 16;
    out.known = true;
    return out;
  case LIR_OP_SHL: {
    lir_node *d = lir_node_get_operand(address, 1);
    // Shifts up to 4 give scales up to 16, the widest access handled here: x << 3 gives scale 8.
    if (d->opcode == LIR_OP_CONSTANT && lir_const_get_u64(d, 0) <= 4) {
      out.scale = uint64_t(1) << lir_const_get_u64(d, 0);
      out.known = true;
    }
    return out;
  }
  case LIR_OP_ALLOCA:
    out.base = address->payload[2];
    out.known = true;
    return out;
  default:
    return out;
  }
}

int lir_tls_load_store_split(lir_pass_state *state) {
  lir_context *ctx = state->context;
  lir_pass::NoSimplify hold(ctx);
  for (lir_block *b = lir_pass::firstBlock(state->function); b; b = lir_pass::nextBlock(b)) {
    lir_node_iter nodes;
    // A snapshot, because split inserts pieces and deletes s while the block is being walked.
    if (!lir_node_iter_init_snapshot(ctx->pool, b, &nodes))
      return 0;
    while (lir_node *s = lir_node_iter_next(&nodes)) {
      if (!isSplitOpcode(s->opcode))
        continue;
      lir_node *address = lir_node_get_operand(s, 0);
      lir_type type = isStore(s) ? lir_node_get_operand(s, 1)->type : s->type;
      uint64_t L = lir_type_byte_size(type), h = s->payload[0];
      // Only accesses through pointers to address space 5 qualify. An alignment of 0 says nothing
      // to split by, and one of at least L needs no split.
      if (lir_type_get_kind(address->type) != lir_kind_ptr || lir_type_address_space(address->type) != 5 || !h ||
          h >= L || L > kMaxBytes)
        continue;
      lir_addr_align a = lir_addr_alignment(address);
      uint64_t o = 0;
      if (a.known) {
        uint64_t guaranteed = a.scale && a.scale < a.base ? a.scale : a.base;
        if (!a.base)
          guaranteed = a.scale;
        // The address is used only when it proves more than the node's own alignment h. Otherwise
        // the start counts as a multiple of h and o stays 0.
        if (guaranteed > h) {
          h = guaranteed;
          o = a.offset;
        }
      }
      if (!split(ctx, s, L, h, o))
        return 0;
    }
  }
  return 1;
}
