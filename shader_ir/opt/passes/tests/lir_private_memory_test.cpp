// tls2alloca, workgroup2alloca and optimize_memcpy: what each takes and what it leaves in memory.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_metadata.h"
#include "lir_opt_test_equiv.h"
#include "lir_symbol.h"
#include "lir_test_ir.h"

namespace {

using namespace lir_test;

const lir_type kI64 = lir_type_make(lir_kind_int, lir_width_64, 1);

// A function with one block to build in. The members are initialized in the order they are
// declared, and the function needs the module and the block needs both, so m, fn and b must keep
// this order.
struct Fixture {
  explicit Fixture(uint32_t blockSize = 0) : m(blockSize) {}
  IrModule m;
  lir_function *fn = m.function();
  lir_block *b = lir_block_new(m.ctx, fn);
  lir_node *u64(uint64_t v) { return lir_build_const_u64(m.ctx, b, kI64, 1, &v); }
  lir_node *load(lir_node *address, lir_type type = kI32) {
    lir_node *n = m.node(b, LIR_OP_LOAD, type, {address});
    lir_node_pin_at_block_end(n, b);
    return n;
  }
  // Returns the result, or nothing when it is null, and then runs the named pass. The -1 for a
  // return that could not be set stays apart from the pass's own answer, so a test expecting 1
  // fails in either case.
  int run(const char *pass, lir_node *result) {
    if (!lir_block_set_return(m.ctx, b, result ? 1 : 0, &result))
      return -1;
    return lir_opt_test::runPass(pass)(m.ctx, fn);
  }
  size_t count(lir_opcode op) {
    size_t n = 0;
    for (lir_node *x : blockNodes(b))
      n += x->opcode == op;
    return n;
  }
};

TEST(Tls2Alloca, SizeLimitAndWidthClasses) {
  struct Case {
    uint64_t size;
    bool mixedWidths;
    bool becomesLocal;
  };
  // 1024 bytes is the largest size taken and 1025 is refused. The third symbol is small enough at
  // 16 bytes, so only its mix of 64-bit and 32-bit addresses keeps it in place.
  for (Case c : {Case{1024, false, true}, Case{1025, false, false}, Case{16, true, false}}) {
    Fixture f;
    lir_symbol *s = lir_module_add_symbol(f.m.ctx, "private", 5, c.size, 16);
    lir_node *a = lir_build_symbol_address(f.m.ctx, f.b, lir_type_make_pointer(lir_width_64, 5), s);
    lir_node *b = lir_build_symbol_address(f.m.ctx, f.b,
                                           lir_type_make_pointer(c.mixedWidths ? lir_width_32 : lir_width_64, 5), s);
    lir_node *x = f.load(a), *y = f.load(b);
    ASSERT_EQ(f.run("tls2alloca", f.m.node(f.b, LIR_OP_IADD, kI32, {x, y})), 1);
    bool local = lir_node_get_operand(x, 0)->opcode == LIR_OP_ALLOCA;
    EXPECT_EQ(local, c.becomesLocal) << c.size;
    if (local) {
      lir_node *alloca = lir_node_get_operand(x, 0);
      // The local takes over the symbol's size in payload[0] and its alignment of 16 in
      // payload[2].
      EXPECT_EQ(alloca->payload[0], uint32_t(c.size));
      EXPECT_EQ(alloca->payload[2], 16u);
      // Both address nodes name one symbol, so both loads must end at one alloca. Two separate
      // locals would no longer share their contents.
      EXPECT_EQ(lir_node_get_operand(y, 0), alloca);
    }
  }
}

// a[id * stride] in a one-dimensional workgroup: one slot per invocation.
struct Workgroup : Fixture {
  lir_node *address;
  lir_node *add;
  lir_node *access;
  // Builds the load of shared + x * stride, where x is the first component of the invocation id.
  // With a stride of 4, invocation 3 reads at byte 12, a slot no other x reaches as long as the
  // access is no wider than the stride.
  Workgroup(uint64_t stride, lir_type access, uint64_t sizeY, bool call, uint32_t blockSize = 0)
      : Fixture(blockSize) {
    // Only x enters the address. With a size of 2 in y, two invocations would have the same x and
    // share a slot, which a local cannot express.
    lir_metadata_set_int(m.ctx->module->metadata, "workgroup_size.y", sizeY);
    lir_metadata_set_int(m.ctx->module->metadata, "workgroup_size.z", 1);
    lir_symbol *s = lir_module_add_symbol(m.ctx, "shared", 6, 256, 8);
    address = lir_build_symbol_address(m.ctx, b, lir_type_make_pointer(lir_width_64, 6), s);
    lir_node *id = m.node(b, LIR_OP_LOCAL_INVOCATION_ID, lir_type_make(lir_kind_int, lir_width_64, 3));
    uint32_t words[4];
    lir_swizzle_to_words(lir_swizzle_identity(1), words);
    lir_node *x = m.node(b, LIR_OP_SWIZZLE, kI64, {id});
    memcpy(x->payload, words, sizeof words);
    lir_node *offset = m.node(b, LIR_OP_IMUL, kI64, {x, u64(stride)});
    add = m.node(b, LIR_OP_IADD, address->type, {address, offset});
    // The constructor's parameter, a type, hides the field of the same name, hence the explicit
    // this.
    this->access = load(add, access);
    if (call)
      m.node(b, LIR_OP_CALL, 0);
  }
};

TEST(Workgroup2Alloca, OnlyOneDimensionalCallFreeSlotAccesses) {
  struct Case {
    const char *what;
    uint64_t stride;
    lir_type access;
    uint64_t sizeY;
    bool call;
    bool becomesLocal;
  };
  const lir_type kI64Access = kI64;
  const Case cases[] = {
      {"4-byte slots of 4-byte accesses", 4, kI32, 1, false, true},
      {"8-byte access in 4-byte slots", 4, kI64Access, 1, false, false},
      {"workgroup_size.y = 2", 4, kI32, 2, false, false},
      {"a call", 4, kI32, 1, true, false},
  };
  for (const Case &c : cases) {
    Workgroup w(c.stride, c.access, c.sizeY, c.call);
    lir_node *user = w.access;
    ASSERT_EQ(w.run("workgroup2alloca", user), 1) << c.what;
    // After the change the load reads the alloca directly, without the add: a local holds one
    // slot, so there is no offset left to apply.
    lir_node *through = lir_node_get_operand(user, 0);
    EXPECT_EQ(through->opcode == LIR_OP_ALLOCA, c.becomesLocal) << c.what;
    // The local is as large as one slot, here 4 bytes, not the 256 bytes of the whole symbol.
    if (through->opcode == LIR_OP_ALLOCA)
      EXPECT_EQ(through->payload[0], uint32_t(c.stride));
  }
}

// With the pool failing after k more blocks, for every k until the pass succeeds: it answers 0 only when the pool
// failed, the sanitizers see nothing, and the run that succeeds makes the slot a local.
TEST(Workgroup2Alloca, FailsCleanlyWhenMemoryRunsOut) {
  bool succeeded = false;
  long failures = 0;
  // The bound of 2000 only ends the loop if the pass never succeeds; the check after the loop then
  // reports it.
  for (long k = 0; k < 2000 && !succeeded; ++k) {
    // Each round builds a new module, so none starts from what a failed run left behind. The block
    // size of 256 is there to make the pass ask the pool for more blocks.
    Workgroup w(4, kI32, 1, false, 256);
    // The return is set here and not through run(), so that building the function is finished
    // before the failure countdown starts.
    ASSERT_TRUE(lir_block_set_return(w.m.ctx, w.b, 1, &w.access));
    w.m.testPool.failAfter(k);
    succeeded = lir_opt_test::runPass("workgroup2alloca")(w.m.ctx, w.fn) != 0;
    if (succeeded) {
      EXPECT_EQ(lir_node_get_operand(w.access, 0)->opcode, LIR_OP_ALLOCA);
    } else {
      EXPECT_TRUE(w.m.testPool.failed()) << "failed without a pool failure at k = " << k;
      ++failures;
    }
  }
  EXPECT_TRUE(succeeded);
  // Had the pass succeeded at k = 0, no failure would have been exercised at all.
  EXPECT_GT(failures, 0);
}

// A local filled once from read-only memory and then only read: the loads read that memory, unordered.
TEST(OptimizeMemcpy, LocalOfReadOnlyDataGoes) {
  struct Case {
    const char *what;
    uint32_t sourceSpace;
    int copies;
    bool replaced;
  };
  const Case cases[] = {
      {"one copy from space 9", 9, 1, true},
      {"one copy from space 8", 8, 1, true},
      {"two copies", 8, 2, false},
      {"a thread-local source", 5, 1, false},
  };
  for (const Case &c : cases) {
    Fixture f;
    lir_symbol *s = lir_module_add_symbol(f.m.ctx, "data", 9, 16, 16);
    // The symbol is created in space 9 in every case; only the address space in the pointer's type
    // varies.
    lir_node *source = lir_build_symbol_address(f.m.ctx, f.b, lir_type_make_pointer(lir_width_64, c.sourceSpace), s);
    lir_node *local = lir_build_alloca(f.m.ctx, f.b, lir_type_make_pointer(lir_width_64, 5), 16, 0, 16);
    // The two copies are identical, so that case is refused for the number of copies, not for
    // differing data.
    for (int i = 0; i < c.copies; ++i)
      lir_node_pin_at_block_end(f.m.node(f.b, LIR_OP_MEMCPY, 0, {local, source, f.u64(16), f.u64(0), f.u64(0)}), f.b);
    // The load goes through an add, so the pass must follow address arithmetic. It must also
    // retype the add, which starts out with the local's space 5 pointer type.
    lir_node *at = f.m.node(f.b, LIR_OP_IADD, local->type, {local, f.u64(4)});
    lir_node *l = f.load(at);
    ASSERT_EQ(f.run("optimize_memcpy", l), 1) << c.what;
    EXPECT_EQ(f.count(LIR_OP_MEMCPY) == 0, c.replaced) << c.what;
    if (c.replaced) {
      EXPECT_EQ(lir_node_get_operand(at, 0), source) << c.what;
      EXPECT_EQ(lir_type_address_space(at->type), c.sourceSpace) << c.what;
      EXPECT_EQ(l->flags & LIR_NODE_ORDERED, 0u) << c.what;
      // payload[0] of the load must be 1 for a source in space 9 and must not be 1 for space 8.
      EXPECT_EQ(l->payload[0] == 1, c.sourceSpace == 9) << c.what;
    }
    EXPECT_EQ(verifyFunction(f.fn), "") << c.what;
  }
}

} // namespace
