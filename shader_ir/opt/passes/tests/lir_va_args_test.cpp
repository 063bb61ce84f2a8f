// va_args: argument buffers of variadic calls and the list operations as loads and stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_opt_passes.h"
#include "lir_pass_test_util.h"
#include "lir_test_ir.h"

namespace {

using namespace lir_test;

// A list variable holds one such pointer into space 5, so the tests give it 4 bytes at alignment
// 4.
const lir_type kListPointer = lir_type_make_pointer(lir_width_32, 5);

using lir_pass_test::ofOpcode;

// The answer is the pass's own: the tests expect 1 even for a module that the pass leaves as it
// was. One run covers the module, so callee and caller are both rewritten by it.
int runVaArgs(IrModule &m) {
  lir_pass_state s{};
  s.context = m.ctx;
  s.module = m.ctx->module;
  return lir_run_pass(&s, lir_pass_find("va_args"));
}

// A variadic callee (one fixed integer, then the pack) and a caller passing the given variadic arguments.
struct Variadic {
  IrModule m;
  lir_function *callee, *caller;
  lir_block *body, *b;
  explicit Variadic(std::vector<lir_type> variadic) {
    // LIR_TYPE_VARARGS at index 1 marks the pack. The pass replaces this entry with kListPointer.
    lir_type params[2] = {kI32, LIR_TYPE_VARARGS};
    callee = lir_module_add_function(m.ctx, 1, &kI32, "callee", 0, 2, params);
    body = lir_block_new(m.ctx, callee);
    lir_node *fixed = lir_build_parameter(m.ctx, body, kI32, 0);
    lir_block_set_return(m.ctx, body, 1, &fixed);
    caller = m.function("main", 1);
    b = lir_block_new(m.ctx, caller);
    std::vector<lir_node *> args = {lir_build_parameter(m.ctx, b, kI32, 0)};
    // An add built without operands gives a value of type t; the layout checks depend only on the
    // type.
    for (lir_type t : variadic)
      args.push_back(m.node(b, LIR_OP_IADD, t));
    lir_node *call = lir_build_call(m.ctx, b, callee, uint32_t(args.size()), args.data());
    call->type = kI32;
    lir_node_pin_at_block_end(call, b);
    lir_block_set_return(m.ctx, b, 1, &call);
  }
  // The buffer's size and the byte offset of each store into it, in order.
  void layout(uint64_t *size, std::vector<uint64_t> *offsets, std::vector<lir_node *> *values) {
    // The constructor puts no alloca in the caller, so the one found is the pass's buffer. A
    // failed ASSERT leaves only layout(), but the tests start size at 0 and their own size check
    // then fails too.
    std::vector<lir_node *> locals = ofOpcode(caller, LIR_OP_ALLOCA);
    ASSERT_EQ(locals.size(), 1u);
    *size = locals[0]->payload[0];
    for (lir_node *s : ofOpcode(caller, LIR_OP_STORE)) {
      lir_node *at = lir_node_get_operand(s, 0);
      // A store at the start of the buffer uses the alloca itself as its address; the others use
      // an add whose operand 1 is the constant offset, so local + 8 gives 8.
      uint64_t offset = at == locals[0] ? 0 : lir_const_get_u64(lir_node_get_operand(at, 1), 0);
      offsets->push_back(offset);
      values->push_back(lir_node_get_operand(s, 1));
      EXPECT_EQ(s->payload[0], 4u);
    }
  }
};

TEST(VaArgs, CallsPackTheirArgumentsIntoABuffer) {
  // The 16-bit value goes at 0, the 32-bit one at 4 and the 64-bit one at 8, which ends the buffer
  // at 8 + 8 = 16 bytes.
  Variadic v({lir_type_make(lir_kind_int, lir_width_16, 1), kI32, lir_type_make(lir_kind_int, lir_width_64, 1)});
  ASSERT_EQ(runVaArgs(v.m), 1);
  EXPECT_EQ(verifyFunction(v.caller), "");
  uint64_t size = 0;
  std::vector<uint64_t> offsets;
  std::vector<lir_node *> values;
  v.layout(&size, &offsets, &values);
  EXPECT_EQ(size, 16u);
  // The order in which the stores are found is not part of the expectation. Sorting breaks the
  // pairing with values, which this test does not use.
  std::sort(offsets.begin(), offsets.end());
  EXPECT_EQ(offsets, (std::vector<uint64_t>{0, 4, 8}));
  std::vector<lir_node *> calls = ofOpcode(v.caller, LIR_OP_CALL);
  ASSERT_EQ(calls.size(), 1u);
  // Three variadic operands have become one: the fixed argument stays at 0 and the buffer's
  // address is operand 1.
  EXPECT_EQ(lir_node_num_operands(calls[0]), 2u);
  EXPECT_EQ(lir_node_get_operand(calls[0], 1), ofOpcode(v.caller, LIR_OP_ALLOCA)[0]);
  // Every store comes before the call in the memory order.
  for (lir_node *s : ofOpcode(v.caller, LIR_OP_STORE)) {
    bool before = false;
    // List 1 holds the edges leaving the store, linked by next[1], with the later node in ends[1].
    // Only a direct edge to the call counts, not a path through other nodes.
    for (lir_edge *e = s->graph.lists[LIR_EDGE_ORDER][1]; e; e = e->next[1])
      before = before || reinterpret_cast<lir_node *>(e->ends[1]) == calls[0];
    EXPECT_TRUE(before);
  }
  EXPECT_EQ(v.callee->param_types[1], kListPointer);
}

TEST(VaArgs, CallWithoutVariadicArgumentsPassesAnUndefinedWord) {
  // An empty pack still gets a 4-byte buffer with one undefined i32 stored in it, so the callee
  // receives a pointer in this case as well.
  Variadic v({});
  ASSERT_EQ(runVaArgs(v.m), 1);
  uint64_t size = 0;
  std::vector<uint64_t> offsets;
  std::vector<lir_node *> values;
  v.layout(&size, &offsets, &values);
  EXPECT_EQ(size, 4u);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0]->opcode, LIR_OP_UNDEF);
  EXPECT_EQ(values[0]->type, kI32);
}

// Inside the variadic function: start stores the parameter, a 3-byte read advances the list by 4, copy and end.
TEST(VaArgs, ListOperationsBecomeLoadsAndStores) {
  Variadic v({kI32});
  lir_node *list = lir_build_alloca(v.m.ctx, v.body, kListPointer, 4, 0, 4);
  lir_node *copy = lir_build_alloca(v.m.ctx, v.body, kListPointer, 4, 0, 4);
  lir_node *start = v.m.node(v.body, LIR_OP_VA_START, 0, {list});
  lir_node_pin_at_block_end(start, v.body);
  // Three bytes are read but the list must move by 3 rounded up to 4, which tells the slot size
  // apart from the type's size.
  lir_node *next = v.m.node(v.body, LIR_OP_VA_ARG, lir_type_make(lir_kind_int, lir_width_8, 3), {list});
  lir_node_pin_at_block_end(next, v.body);
  // The list operations depend on each other only through memory, so order edges chain them as
  // start, read, copy, end.
  lir_node_add_order_edge(v.callee, start, next);
  lir_node *dup = v.m.node(v.body, LIR_OP_VA_COPY, 0, {copy, list});
  lir_node_pin_at_block_end(dup, v.body);
  lir_node_add_order_edge(v.callee, next, dup);
  lir_node *end = v.m.node(v.body, LIR_OP_VA_END, 0, {list});
  lir_node_pin_at_block_end(end, v.body);
  lir_node_add_order_edge(v.callee, dup, end);
  // This pinned reader leads to whatever replaces the VA_ARG node: its operand 0 is the value read
  // after the pass.
  lir_node *keep = v.m.node(v.body, 33, 0, {next});
  lir_node_pin_at_block_end(keep, v.body);
  ASSERT_EQ(runVaArgs(v.m), 1);
  EXPECT_EQ(verifyFunction(v.callee), "");
  for (lir_opcode op : {LIR_OP_VA_ARG, LIR_OP_VA_COPY, LIR_OP_VA_END, LIR_OP_VA_START})
    EXPECT_TRUE(ofOpcode(v.callee, op).empty()) << op;
  // The value read: a load of the 3-byte type through the pointer loaded from the list.
  lir_node *value = lir_node_get_operand(keep, 0);
  ASSERT_EQ(value->opcode, LIR_OP_LOAD);
  EXPECT_EQ(value->payload[0], 4u);
  lir_node *p = lir_node_get_operand(value, 0);
  ASSERT_EQ(p->opcode, LIR_OP_LOAD);
  EXPECT_EQ(lir_node_get_operand(p, 0), list);
  bool advancedBy4 = false, startStored = false;
  for (lir_node *s : ofOpcode(v.callee, LIR_OP_STORE)) {
    lir_node *stored = lir_node_get_operand(s, 1);
    EXPECT_EQ(s->payload[0], 1u);
    // The advanced pointer must be added to the same p that the value is loaded through, so the
    // read uses the position before the advance.
    if (stored->opcode == LIR_OP_IADD && lir_node_get_operand(stored, 0) == p)
      advancedBy4 = lir_const_get_u64(lir_node_get_operand(stored, 1), 0) == 4;
    // Parameter index 1 is the pack, now a list pointer; index 0 is the fixed integer. VA_START
    // must store it into the list variable itself.
    if (stored->opcode == LIR_OP_PARAMETER && stored->type == kListPointer && stored->payload[0] == 1)
      startStored = lir_node_get_operand(s, 0) == list;
  }
  EXPECT_TRUE(advancedBy4);
  EXPECT_TRUE(startStored);
}

TEST(VaArgs, ModuleWithoutVariadicFunctionsIsUnchanged) {
  IrModule m;
  lir_function *fn = m.function("main", 1);
  lir_block *b = lir_block_new(m.ctx, fn);
  lir_node *list = lir_build_alloca(m.ctx, b, kListPointer, 4, 0, 4);
  // The list operations are here on purpose: without a variadic function in the module even these
  // must stay.
  lir_node *next = m.node(b, LIR_OP_VA_ARG, kI32, {list});
  lir_node_pin_at_block_end(next, b);
  lir_node *end = m.node(b, LIR_OP_VA_END, 0, {list});
  lir_node_pin_at_block_end(end, b);
  lir_block_set_return(m.ctx, b, 1, &next);
  // The nodes are compared by pointer and position, so replacing one with an equal node would also
  // fail the test.
  std::vector<lir_node *> before = blockNodes(b);
  ASSERT_EQ(runVaArgs(m), 1);
  EXPECT_EQ(blockNodes(b), before);
  EXPECT_EQ(fn->param_types[0], kI32);
}

} // namespace
