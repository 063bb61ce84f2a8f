// tls_load_store_split: the pieces a thread-local access of too small an alignment becomes.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "lir_build.h"
#include "lir_opt_passes.h"
#include "lir_opt_test_equiv.h"
#include "lir_test_ir.h"

namespace {

using namespace lir_test;

const lir_type kPtr5 = lir_type_make_pointer(lir_width_64, 5);

struct Piece {
  uint32_t bytes;
  uint32_t unitBits;
  uint32_t alignment;
  bool operator==(const Piece &o) const {
    return bytes == o.bytes && unitBits == o.unitBits && alignment == o.alignment;
  }
};

// Runs the pass on one access and lists the accesses it leaves: bytes, unit width and alignment immediate.
std::vector<Piece> split(bool alignedBase, bool store, lir_type type, uint32_t alignment) {
  IrModule m;
  lir_function *fn = m.function();
  lir_block *b = lir_block_new(m.ctx, fn);
  lir_node *address = alignedBase ? lir_build_alloca(m.ctx, b, kPtr5, 32, 0, 16)
                                  : lir_build_parameter(m.ctx, b, kPtr5, 0);
  lir_node *access;
  lir_node *result = nullptr;
  if (store) {
    access = m.node(b, LIR_OP_STORE, 0, {address, m.node(b, LIR_OP_IADD, type)});
  } else {
    access = m.node(b, LIR_OP_LOAD, type, {address});
    result = access;
  }
  access->payload[0] = alignment;
  lir_node_pin_at_block_end(access, b);
  lir_block_set_return(m.ctx, b, result ? 1 : 0, &result);
  EXPECT_EQ(lir_opt_test::runPass("tls_load_store_split")(m.ctx, fn), 1);
  EXPECT_EQ(verifyFunction(fn), "");
  std::vector<Piece> out;
  for (lir_node *n : blockNodes(b))
    if (n->opcode == LIR_OP_LOAD || n->opcode == LIR_OP_STORE) {
      lir_type t = n->opcode == LIR_OP_STORE ? lir_node_get_operand(n, 1)->type : n->type;
      out.push_back({lir_type_byte_size(t), 8u << lir_type_width_class(t), n->payload[0]});
    }
  return out;
}

TEST(TlsLoadStoreSplit, PiecesFollowTheKnownAlignment) {
  const lir_type v4f32 = lir_type_make(lir_kind_float, lir_width_32, 4);
  const lir_type bytes7 = lir_type_make(lir_kind_int, lir_width_8, 7);
  const lir_type halves7 = lir_type_make(lir_kind_int, lir_width_16, 7);
  // 16 bytes at alignment 4 from a 16-aligned local: one access.
  EXPECT_EQ(split(true, false, v4f32, 4), (std::vector<Piece>{{16, 8, 16}}));
  // From an address of unknown alignment: four 4-byte accesses.
  EXPECT_EQ(split(false, false, v4f32, 4), (std::vector<Piece>{{4, 8, 4}, {4, 8, 4}, {4, 8, 4}, {4, 8, 4}}));
  // A 7-byte store at alignment 4: 4 + 3.
  EXPECT_EQ(split(false, true, bytes7, 4), (std::vector<Piece>{{4, 8, 4}, {3, 8, 4}}));
  // 14 bytes at alignment 2 from a 16-aligned local: 12 bytes in halves at 16, then 2 bytes at 4.
  EXPECT_EQ(split(true, false, halves7, 2), (std::vector<Piece>{{12, 16, 16}, {2, 8, 4}}));
  // Aligned enough already: left alone.
  EXPECT_EQ(split(false, false, v4f32, 16), (std::vector<Piece>{{16, 32, 16}}));
}

TEST(TlsLoadStoreSplit, AddressAlignment) {
  IrModule m;
  lir_function *fn = m.function();
  lir_block *b = lir_block_new(m.ctx, fn);
  const lir_type i64 = lir_type_make(lir_kind_int, lir_width_64, 1);
  uint64_t four = 4, twelve = 12, two = 2;
  lir_node *local = lir_build_alloca(m.ctx, b, kPtr5, 64, 0, 32);
  lir_node *x = lir_build_parameter(m.ctx, b, i64, 0);
  lir_node *scaled = m.node(b, LIR_OP_IMUL, i64, {x, lir_build_const_u64(m.ctx, b, i64, 1, &four)});
  lir_node *shifted = m.node(b, LIR_OP_SHL, i64, {x, lir_build_const_u64(m.ctx, b, i64, 1, &two)});
  lir_node *at = m.node(b, LIR_OP_IADD, kPtr5, {local, lir_build_const_u64(m.ctx, b, i64, 1, &twelve)});
  lir_node *indexed = m.node(b, LIR_OP_IADD, kPtr5, {local, scaled});
  lir_node *unknown = m.node(b, LIR_OP_IADD, kPtr5, {local, x});
  lir_addr_align a = lir_addr_alignment(at);
  EXPECT_TRUE(a.known);
  EXPECT_EQ(a.offset, 12u);
  EXPECT_EQ(a.base, 16u); // the local's 32 with the constant's 16
  lir_addr_align i = lir_addr_alignment(indexed);
  EXPECT_TRUE(i.known);
  EXPECT_EQ(i.scale, 4u);
  EXPECT_EQ(lir_addr_alignment(shifted).scale, 4u);
  EXPECT_FALSE(lir_addr_alignment(unknown).known);
}

} // namespace
