/*
 * Pins down how the IR classifies its opcodes, using tables of literal opcode numbers that are
 * compared with the answer for each opcode below LIR_OPCODE_COUNT. Predicates on nodes get a node
 * whose operand 0 is a typed pointer, because some answers depend on the address space that the
 * type carries. Side effects have tables of their own, since they also depend on constant
 * addresses, payload words, the shader stage and the context's mode. The last two tests need no
 * graph and hold names, numbers and operand counts fixed.
 */
#include "lir_opcode.h"

#include <ctype.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "lir_test_fixture.h"

namespace {

using namespace lir_test;

class LirOpcode : public IrTest {
protected:
  // The base runs first because the pointer is built in the fixture's block.
  void SetUp() override {
    IrTest::SetUp();
    // An add typed as a pointer into space 0: neither a constant nor a symbol address, so only its
    // type says anything about where it points.
    pointer = node(block, kOpAdd, lir_type_make_pointer(lir_width_32, 0));
  }
  // A node of the opcode reading through a pointer of the address space.
  lir_node *at(lir_opcode op, uint32_t space = 0, lir_node *address = nullptr) {
    // A given address brings its own type, and the space argument is then ignored. Otherwise a new
    // add is made as the pointer, so its value is unknown to the rules.
    if (!address)
      address = node(block, kOpAdd, lir_type_make_pointer(lir_width_32, space));
    return node(block, op, kI32, {address});
  }
  lir_node *pointer = nullptr;
};

TEST_F(LirOpcode, EverySetOverEveryOpcode) {
  struct Set {
    const char *name;
    int (*predicate)(const lir_node *);
    // Opcode numbers and ranges as text, so "224-236,243" stands for 224 to 236 and 243. numberSet
    // turns it into a set for the lookup.
    std::string members;
  } sets[] = {
      {"memory", lir_is_memory_op, "218,220-246,249-269,320,321,323,329"},
      {"load (16.105 store numbers)", lir_is_load_op, "218,220,221,237-239,244,249,251-253,261-263"},
      {"loads memory", lir_loads_memory, "218,220,221,224-240,244-249,251-254,261-264,268"},
      {"stores memory", lir_stores_memory, "222-236,241-243,255-260,265-267,269"},
      {"atomic rmw", lir_is_atomic_rmw, "224-236,268,269"},
      {"atomic range", lir_is_atomic_range, "224-236"},
      {"atomic (space 0)", lir_is_atomic_op, "224-236,243,257,267"},
      {"260", lir_is_opcode_260, "260"},
      {"260 or 269", lir_is_opcode_260_or_269, "260,269"},
      {"323", lir_is_opcode_323, "323"},
      {"329", lir_is_opcode_329, "329"},
      {"removable ordered", lir_is_removable_ordered_op, "220,221,239,240,244,249,253,254,263,264"},
      {"read-only access", lir_is_read_only_access, "220,221,239,240,244,249,253,254,263,264,268"},
      {"addressed access", lir_is_addressed_access, "210-215,296"},
      {"compare", lir_is_compare_op, "16-20,23-32"},
      {"conversion", lir_is_conversion_op, "42-61"},
      {"float conversion", lir_is_conversion_subset, "44,47,48,49,50,59,60"},
      {"lane-wise", lir_opcode_has_result,
       "0-13,16,23,28,42-61,71,77-88,90-152,157-167,170-173,175-182,185,188-190,192,195,200,203-205,273,275-277,"
       "284,289,295,297,322"},
  };
  // These predicates see only the opcode, so they can't take an operand or its address space into
  // account. The removable ordered set differs from the one for nodes above: it also holds 323 and
  // 326.
  struct OpcodeSet {
    const char *name;
    int (*predicate)(lir_opcode);
    std::string members;
  } opcodeSets[] = {
      {"commutative", lir_opcode_is_commutative, "0,1,4,9,108,110,111,113,115,116,199"},
      {"group a", lir_opcode_group_a, "6,10,42,43,51,52,58,61,71,147"},
      {"group b", lir_opcode_group_b, "46,50,54-57,71,77,275-277"},
      {"group c", lir_opcode_group_c, "44,45,47,48,49,53,59,60"},
      {"low", lir_is_low_opcode, "0-13"},
      {"float conversion", lir_opcode_is_float_conversion, "44,47,48,49,50,59,60"},
      {"removable ordered (worklist)", lir_opcode_is_removable_ordered,
       "220,221,239,240,244,249,253,254,263,264,323,326"},
  };
  // Lists the exceptions only. Any opcode outside it must count as speculatable, so a new opcode
  // that isn't needs an entry here.
  std::set<uint32_t> notSpeculatable = numberSet("33-36,38,39,64,216,217,258,259,317,318,329,331");
  for (lir_opcode op = 0; op < LIR_OPCODE_COUNT; ++op) {
    // Every opcode reads the pointer, except a phi, which has inputs instead of operands.
    lir_node *n = op == LIR_OP_PHI ? node(block, op, kI32) : node(block, op, kI32, {pointer});
    // count() on a set gives 0 or 1, so a predicate has to return exactly 1 for a member; another
    // nonzero value would fail.
    for (const Set &s : sets)
      EXPECT_EQ(s.predicate(n), numberSet(s.members).count(op)) << s.name << " " << op;
    for (const OpcodeSet &s : opcodeSets)
      EXPECT_EQ(s.predicate(op), numberSet(s.members).count(op)) << s.name << " " << op;
    EXPECT_EQ(lir_is_speculatable(n), notSpeculatable.count(op) == 0) << op;
    // The node form was compared with the "lane-wise" list just above, so this ties the form that
    // takes a bare opcode to the same list.
    EXPECT_EQ(lir_opcode_is_lanewise(op), lir_opcode_has_result(n)) << op;
  }
  // 333 follows 332, the highest opcode named in these tests, and 0xffffffff is the largest value
  // the type holds. Both must get a plain 0.
  EXPECT_EQ(lir_opcode_is_lanewise(333), 0);
  EXPECT_EQ(lir_opcode_is_lanewise(0xffffffffu), 0);
}

// The big table uses space 0 throughout, where a plain store isn't atomic. Here the same store
// becomes atomic in spaces 6 and 7 but not in 5, and being volatile doesn't change that: in space
// 0 it stays non-atomic. The image store is atomic even in space 0.
TEST_F(LirOpcode, AtomicityOfStoresDependsOnTheAddressSpace) {
  struct Case {
    lir_opcode op;
    uint32_t space;
    int atomic;
  } cases[] = {{LIR_OP_STORE, 6, 1},          {LIR_OP_STORE, 7, 1},          {LIR_OP_STORE, 5, 0},
               {LIR_OP_STORE_VOLATILE, 6, 1}, {LIR_OP_STORE_VOLATILE, 0, 0}, {LIR_OP_IMAGE_STORE, 0, 1}};
  for (const Case &c : cases)
    EXPECT_EQ(lir_is_atomic_op(at(c.op, c.space)), c.atomic) << c.op << " " << c.space;
}

TEST_F(LirOpcode, SideEffects) {
  // The four constants are pointers into space 2 that differ only in the word behind payload_ptr,
  // so a different result can come only from reading that word.
  lir_node *c96 = node(block, LIR_OP_CONSTANT, lir_type_make_pointer(lir_width_32, 2));
  // payload_ptr isn't a pointer to const, hence the casts below. The arrays are const, so code
  // under test may read these words but must not write them.
  static const uint32_t w96[] = {96}, w97[] = {97}, w130[] = {130}, w1[] = {1};
  c96->payload_ptr = const_cast<uint32_t *>(w96);
  lir_node *c97 = node(block, LIR_OP_CONSTANT, lir_type_make_pointer(lir_width_32, 2));
  c97->payload_ptr = const_cast<uint32_t *>(w97);
  lir_node *c130 = node(block, LIR_OP_CONSTANT, lir_type_make_pointer(lir_width_32, 2));
  c130->payload_ptr = const_cast<uint32_t *>(w130);
  lir_node *c1 = node(block, LIR_OP_CONSTANT, lir_type_make_pointer(lir_width_32, 2));
  c1->payload_ptr = const_cast<uint32_t *>(w1);
  // A symbol gives its address through its location instead of a constant word. The node keeps a
  // pointer to this local, so it may be examined only within this test.
  lir_symbol symbol = {};
  symbol.location = 200;
  lir_node *sym = node(block, LIR_OP_SYMBOL_ADDRESS, lir_type_make_pointer(lir_width_32, 2));
  sym->payload_ptr = &symbol;
  // Neither access has an operand, so payload word 0 alone decides: 1 means effects, 2 means none.
  lir_node *access1 = node(block, LIR_OP_TEXTURE_212, kI32);
  access1->payload[0] = 1;
  lir_node *access2 = node(block, LIR_OP_TEXTURE_212, kI32);
  access2->payload[0] = 2;
  struct Case {
    const char *what;
    lir_node *node;
    // For an attribute load through a constant in space 2, the words 97 and 130 give no effects
    // while 96 and 1 do, so a boundary lies between 96 and 97. An address in space 2 with an
    // unknown value counts as having effects. A plain load has none in spaces 8 and 9 but has them
    // in space 7.
    int effects;
  } cases[] = {
      {"attribute load via space 2 constant 96", at(LIR_OP_ATTRIBUTE_LOAD, 0, c96), 1},
      {"attribute load via space 2 constant 97", at(LIR_OP_ATTRIBUTE_LOAD, 0, c97), 0},
      {"attribute load via space 2 constant 130", at(LIR_OP_ATTRIBUTE_LOAD, 0, c130), 0},
      {"attribute load via space 2 constant 1", at(LIR_OP_ATTRIBUTE_LOAD, 0, c1), 1},
      {"attribute load via space 2 symbol at 200", at(LIR_OP_ATTRIBUTE_LOAD_S, 0, sym), 1},
      {"attribute load via space 2 other value", at(LIR_OP_ATTRIBUTE_LOAD, 2), 1},
      {"attribute load via space 1", at(LIR_OP_ATTRIBUTE_LOAD, 1), 0},
      {"attribute load via space 3", at(LIR_OP_ATTRIBUTE_LOAD_U, 3), 1},
      {"load via space 8", at(LIR_OP_LOAD, 8), 0},
      {"load via space 9", at(LIR_OP_LOAD, 9), 0},
      {"load via space 7", at(LIR_OP_LOAD, 7), 1},
      {"reserved memory operation without effects", at(LIR_OP_RESERVED_218, 4), 0},
      {"uniform load", at(LIR_OP_UNIFORM_LOAD, 4), 0},
      {"store", at(LIR_OP_STORE, 0), 1},
      {"alloca (not a memory opcode)", at(LIR_OP_ALLOCA, 0), 0},
      {"access payload 1", access1, 1},
      {"access payload 2", access2, 0},
      {"call", node(block, LIR_OP_CALL, 0), 1},
      {"discard", node(block, LIR_OP_DISCARD, 0), 1},
      {"barrier", node(block, LIR_OP_BARRIER, 0), 1},
      {"cumulative coverage", node(block, LIR_OP_CUMULATIVE_COVERAGE, 0), 1},
      {"add", node(block, LIR_OP_IADD, kI32), 0},
      {"return", node(block, LIR_OP_RETURN, kI32), 0},
  };
  // The cases hold node pointers, which say nothing in a failure message, so the text identifies
  // the row.
  for (const Case &c : cases)
    EXPECT_EQ(lir_node_has_side_effects(ctx, c.node), c.effects) << c.what;
}

TEST_F(LirOpcode, AccessesWhoseEffectsDependOnTheStageAndMode) {
  lir_shader_desc desc = {};
  ctx->shader_desc = &desc;
  // In mode 0 the fragment case has effects, while in mode 1 stage and space decide together.
  // Tessellation control has effects for space 1 but not for space 2, and the fragment stage has
  // none for the same space 1.
  struct Case {
    uint32_t mode, stage, space;
    int effects;
  } cases[] = {
      {0, LIR_STAGE_FRAGMENT, 0, 1},     {1, LIR_STAGE_COMPUTE, 0, 1},  {1, LIR_STAGE_TESS_CONTROL, 1, 1},
      {1, LIR_STAGE_TESS_CONTROL, 2, 0}, {1, LIR_STAGE_FRAGMENT, 1, 0}, {2, LIR_STAGE_VERTEX, 1, 0},
  };
  for (const Case &c : cases) {
    // Mode and stage are read from the context when the query runs, so both must be set before the
    // nodes are examined.
    ctx->mode = c.mode;
    desc.stage = c.stage;
    // The three variants of the opcode must agree in each row.
    for (lir_opcode op :
         {LIR_OP_ATTRIBUTE_LOAD_INDEXED, LIR_OP_ATTRIBUTE_LOAD_INDEXED_S, LIR_OP_ATTRIBUTE_LOAD_INDEXED_U})
      EXPECT_EQ(lir_node_has_side_effects(ctx, at(op, c.space)), c.effects)
          << op << " mode " << c.mode << " stage " << c.stage << " space " << c.space;
  }
  // desc lives on this stack frame and the context outlasts it, so the pointer must not stay
  // behind for the teardown. The checks above use EXPECT, so this line is reached even when one
  // fails.
  ctx->shader_desc = nullptr;
}

// The side-effect rules over every opcode, with operand 0 a pointer into address space 3 and mode word 0: the
// addressed accesses by their payload word 0, the memory operations by their rule, every other opcode by the set
// of operations with effects.
TEST_F(LirOpcode, SideEffectsOfEveryOpcode) {
  std::set<uint32_t> memory = numberSet("218,220-246,249-269,320,321,323,329");
  // Holds for space 3 only. The plain load 249 is missing here and so must have effects, although
  // the test above finds none for it through space 8.
  std::set<uint32_t> memoryWithoutEffects = numberSet("218,220,221,238,244,252,262");
  std::set<uint32_t> withEffects = numberSet("33-36,38,39,64,73-76,216,217,250,317,318,326,329,331");
  std::set<uint32_t> addressed = numberSet("210-215,296");
  // The indexed attribute loads answer differently by mode, so the expected sets hold only for
  // mode 0.
  ASSERT_EQ(ctx->mode, 0u);
  lir_node *space3 = node(block, kOpAdd, lir_type_make_pointer(lir_width_32, 3));
  for (lir_opcode op = 0; op < LIR_OPCODE_COUNT; ++op) {
    lir_node *n = op == LIR_OP_PHI ? node(block, op, kI32) : node(block, op, kI32, {space3});
    // The memory rule goes first. Opcode 250 is in both sets and gets its 1 from the memory rule;
    // opcode 37 is in neither and gets 0.
    int expected = memory.count(op) ? !memoryWithoutEffects.count(op) : withEffects.count(op) != 0;
    EXPECT_EQ(lir_node_has_side_effects(ctx, n), expected) << op;
    // With payload word 0 still zero these opcodes were just expected to have no effects. Setting
    // the word to 1 must turn the answer over for the same node.
    if (addressed.count(op)) {
      n->payload[0] = 1;
      EXPECT_EQ(lir_node_has_side_effects(ctx, n), 1) << op;
    }
  }
}

TEST(LirOpcodeNames, EveryOpcodeHasItsOwnNameAndAnInvalidOneAFixedText) {
  std::set<std::string> names;
  for (lir_opcode op = 0; op < LIR_OPCODE_COUNT; ++op) {
    std::string name = lir_opcode_name(op);
    EXPECT_FALSE(name.empty()) << op;
    // The character tests are undefined for negative values other than EOF, and char may be
    // signed, hence the casts.
    for (char c : name)
      EXPECT_TRUE(islower(static_cast<unsigned char>(c)) || isdigit(static_cast<unsigned char>(c)) || c == '_')
          << op << " " << name;
    names.insert(name);
  }
  // A name shared by two opcodes would be inserted once, leaving the set smaller than the opcode
  // count.
  EXPECT_EQ(names.size(), size_t{LIR_OPCODE_COUNT});
  for (lir_opcode op : {333u, 1000u, 0xffffffffu}) {
    EXPECT_STREQ(lir_opcode_name(op), "invalid_opcode") << op;
    // -1 is also the count for valid opcodes such as the call, so it can't be used to tell whether
    // an opcode is valid.
    EXPECT_EQ(lir_opcode_operand_count(op), -1) << op;
  }
  // No real opcode may use the fixed text, or a caller couldn't tell it from an invalid one.
  EXPECT_EQ(names.count("invalid_opcode"), 0u);
  // The numbers stay what stored IR and every pass know them as; an opcode without a known operation keeps its
  // number in its name.
  struct Fixed {
    lir_opcode op;
    uint32_t number;
    const char *name;
  } fixed[] = {
      {LIR_OP_IADD, 0, "iadd"},
      {LIR_OP_RETURN, 37, "return"},
      {LIR_OP_COPY, 41, "copy"},
      {LIR_OP_SYMBOL_ADDRESS, 62, "symbol_address"},
      {LIR_OP_CALL, 64, "call"},
      {LIR_OP_CONSTANT, 65, "constant"},
      {LIR_OP_PARAMETER, 66, "parameter"},
      {LIR_OP_PHI, 70, "phi"},
      {LIR_OP_SWIZZLE, 71, "swizzle"},
      {LIR_OP_UNDEF, 72, "undef"},
      {LIR_OP_VA_ARG, 73, "va_arg"},
      {LIR_OP_VECTOR_COMBINE, 77, "vector_combine"},
      {LIR_OP_ALLOCA, 219, "alloca"},
      {LIR_OP_UNIFORM_LOAD, 244, "uniform_load"},
      {LIR_OP_LOAD, 249, "load"},
      {LIR_OP_MEMCPY, 250, "memcpy"},
      {LIR_OP_STORE, 260, "store"},
      {LIR_OP_STORE_VOLATILE, 269, "store_volatile"},
      {LIR_OP_CONTROL, 316, "control"},
      {LIR_OP_RESERVED_21, 21, "reserved_21"},
      {LIR_OP_FRAGMENT_XY, 332, "fragment_xy"},
  };
  // The literal number catches an enumerator that has moved, and the name catches a name table
  // that has slipped against the enumerators.
  for (const Fixed &f : fixed) {
    EXPECT_EQ(f.op, f.number) << f.name;
    EXPECT_STREQ(lir_opcode_name(f.op), f.name);
  }
}

// -1 covers operations whose number of operands varies, such as the call, the return and the
// vector combine, as well as some reserved opcodes, so it must be handled before the count is used
// as a loop bound. A phi reports 0 because its inputs come along control-flow edges and aren't
// counted as operands.
TEST(LirOpcodeNames, OperandCounts) {
  struct Count {
    lir_opcode op;
    int operands;
  } counts[] = {
      {LIR_OP_IADD, 2},          {LIR_OP_FNEG, 1},         {LIR_OP_SCLAMP, 3},      {LIR_OP_CONSTANT, 0},
      {LIR_OP_PHI, 0},           {LIR_OP_MEMCPY, 5},       {LIR_OP_TEXTURE_211, 4}, {LIR_OP_ADDRESSED_ACCESS_296, 6},
      {LIR_OP_TILE_STORE, 5},    {LIR_OP_CALL, -1},        {LIR_OP_RETURN, -1},     {LIR_OP_VECTOR_COMBINE, -1},
      {LIR_OP_RESERVED_314, -1}, {LIR_OP_RESERVED_22, -1},
  };
  for (const Count &c : counts)
    EXPECT_EQ(lir_opcode_operand_count(c.op), c.operands) << lir_opcode_name(c.op);
}

} // namespace
