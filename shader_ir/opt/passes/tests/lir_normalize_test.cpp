// normalize_before_llvm: the expansions, the constants undefined values become and the 16-bit blend colour.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_opt_passes.h"
#include "lir_interp.h"
#include "lir_opt_test_equiv.h"
#include "lir_test_ir.h"

namespace {

using namespace lir_test;
using lir_opt_test::runPass;

// Checks the last rewriting before code generation by running it on small hand-built functions and
// looking at the nodes that remain. Where the result matters as well as the shape, the function is
// interpreted before and after the pass and the values are compared. TwoParams serves the tests on
// two operands of one type: build a node from x and y, pass it to finish(), and only then run the
// pass or ask for result(). The last test repeats the structural check on randomly generated
// functions.
const lir_type kV4I32 = lir_type_make(lir_kind_int, lir_width_32, 4);

// Parameters, constants and the return are left out, so the exact counts in the tests concern only
// the computing nodes.
std::vector<lir_opcode> opcodes(lir_block *b) {
  std::vector<lir_opcode> out;
  for (lir_node *n : blockNodes(b))
    if (n->opcode != LIR_OP_PARAMETER && n->opcode != LIR_OP_CONSTANT && n->opcode != LIR_OP_RETURN)
      out.push_back(n->opcode);
  return out;
}

size_t count(const std::vector<lir_opcode> &ops, lir_opcode op) {
  size_t n = 0;
  for (lir_opcode o : ops)
    n += o == op;
  return n;
}

// A function of two parameters of the operand type returning the node built from them.
struct TwoParams {
  IrModule m;
  lir_function *fn;
  lir_block *b;
  lir_node *x, *y;
  // The context is given a pointer to desc, and desc one to options, so both are members and live
  // as long as the module that is tested.
  lir_compile_options options{};
  lir_shader_desc desc{};
  TwoParams(lir_type operand, lir_type result, bool signedZeros = true) {
    options.signed_zeros = signedZeros;
    desc.options = &options;
    m.ctx->shader_desc = &desc;
    lir_type params[2] = {operand, operand};
    fn = lir_module_add_function(m.ctx, 1, &result, "main", 1, 2, params);
    b = lir_block_new(m.ctx, fn);
    x = lir_build_parameter(m.ctx, b, operand, 0);
    y = lir_build_parameter(m.ctx, b, operand, 1);
  }
  void finish(lir_node *r) { lir_block_set_return(m.ctx, b, 1, &r); }
  // The equivalence check applies the pass to fn itself, so afterwards the block holds the
  // expanded form and the tests inspect it without running the pass again.
  void runChecked() {
    lir_opt_test::Choices in(11);
    auto report = lir_opt_test::checkEquivalence(m, fn, runPass("normalize_before_llvm"), in);
    EXPECT_TRUE(report.ok(lir_opt_test::EquivalenceSettings{})) << report.text();
  }
  // Read from the return each time, because the pass may put a different node there than the one
  // given to finish().
  lir_node *result() const { return lir_node_get_operand(lir_block_control_node(b), 0); }
};

TEST(NormalizeBeforeLlvm, AllLanesCompareBecomesScalarComparesJoined) {
  const lir_type v4 = lir_type_make(lir_kind_int, lir_width_32, 4);
  TwoParams f(v4, lir_type_make(lir_kind_bool, lir_width_32, 4));
  lir_node *cmp = f.m.node(f.b, LIR_OP_ICMP_ALL, lir_type_make(lir_kind_bool, lir_width_32, 4), {f.x, f.y});
  // A predicate other than 0, so that the check at the end of the test can tell whether every
  // scalar compare inherited it.
  cmp->payload[0] = 5;
  f.finish(cmp);
  f.runChecked();
  std::vector<lir_opcode> ops = opcodes(f.b);
  EXPECT_EQ(count(ops, LIR_OP_ICMP), 4u);
  // Four lane results need three joins.
  EXPECT_EQ(count(ops, LIR_OP_AND), 3u);
  EXPECT_EQ(count(ops, LIR_OP_ICMP_ALL), 0u);
  lir_node *r = f.result();
  ASSERT_EQ(r->opcode, LIR_OP_SWIZZLE);
  // All four lanes select component 0: the joined scalar is spread over the width of the original
  // result.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(reinterpret_cast<int8_t *>(r->payload)[i], 0);
  for (lir_node *n : blockNodes(f.b))
    if (n->opcode == LIR_OP_ICMP)
      EXPECT_EQ(n->payload[0], 5u);
}

TEST(NormalizeBeforeLlvm, UndefinedValuesBecomeConstants) {
  IrModule m;
  lir_function *fn = m.function();
  lir_block *b = lir_block_new(m.ctx, fn);
  lir_node *pointer = m.node(b, LIR_OP_UNDEF, lir_type_make_pointer(lir_width_64, 7));
  lir_node *vector = m.node(b, LIR_OP_UNDEF, kV4F32);
  lir_node *none = m.node(b, LIR_OP_UNDEF, 0);
  // One node uses all three undefined values, which gives the test a fixed place to read what each
  // was replaced by. It is pinned because nothing uses it in turn.
  lir_node *user = m.node(b, 33, 0, {pointer, vector, none});
  lir_node_pin_at_block_end(user, b);
  lir_node *r = m.node(b, LIR_OP_IADD, kI32);
  lir_block_set_return(m.ctx, b, 1, &r);
  ASSERT_EQ(runPass("normalize_before_llvm")(m.ctx, fn), 1);
  lir_node *p = lir_node_get_operand(user, 0);
  ASSERT_EQ(p->opcode, LIR_OP_CONSTANT);
  // An undefined 64-bit pointer becomes the value with only the top bit set, not null, whereas the
  // vector below becomes all zeros.
  EXPECT_EQ(lir_const_get_u64(p, 0), 0x8000000000000000ull);
  lir_node *v = lir_node_get_operand(user, 1);
  ASSERT_EQ(v->opcode, LIR_OP_CONSTANT);
  EXPECT_EQ(v->type, kV4F32);
  EXPECT_TRUE(lir_const_is_zero(v));
  // An undefined value of type 0 has no constant to become and stays as it is.
  EXPECT_EQ(lir_node_get_operand(user, 2)->opcode, LIR_OP_UNDEF);
}

// A blend of a 32-bit constant colour: narrowed to 16 bits only when that is exact.
TEST(NormalizeBeforeLlvm, BlendColourNarrowedWhenExact) {
  // Only the array chosen by isFloat is read. One lane that does not fit keeps the whole colour at
  // 32 bits: 0.1 has no exact half, though its neighbours do. For integers the limit is the signed
  // range: 0x7fff fits, while 0x8000 would turn negative in 16 bits.
  struct Case {
    const char *what;
    bool isFloat;
    double f[4];
    uint32_t i[4];
    bool narrowed;
  } cases[] = {
      {"halves exactly", true, {0.5, 1.0, 0.25, 0.0}, {}, true},
      {"0.1 is not", true, {0.5, 0.1, 0.25, 0.0}, {}, false},
      {"small integers", false, {}, {1, 2, 0x7fff, 0}, true},
      {"integer 0x8000", false, {}, {1, 0x8000, 3, 0}, false},
  };
  for (const Case &c : cases) {
    IrModule m;
    lir_function *fn = m.function("main", 1);
    lir_block *b = lir_block_new(m.ctx, fn);
    lir_node *p = lir_build_parameter(m.ctx, b, kI32, 0);
    lir_node *colour;
    if (c.isFloat) {
      uint32_t bits[4];
      for (int k = 0; k < 4; ++k)
        bits[k] = lir_f64_to_f32(c.f[k]);
      colour = lir_build_const_u32(m.ctx, b, kV4F32, 4, bits);
    } else {
      colour = lir_build_const_u32(m.ctx, b, kV4I32, 4, c.i);
    }
    uint32_t zero = 0;
    lir_node *mode = lir_build_const_u32(m.ctx, b, kI32, 1, &zero);
    // The reference value starts as a 32-bit zero of its own, not tied to the colour, so a 16-bit
    // operand after the pass shows that it was replaced.
    lir_node *alpha = m.node(b, LIR_OP_ALPHA_TEST, 0, {p, lir_build_const_u32(m.ctx, b, kF32, 1, &zero)});
    lir_node_pin_at_block_end(alpha, b);
    lir_node *blend = m.node(b, LIR_OP_BLEND, 0, {colour, mode});
    lir_node_pin_at_block_end(blend, b);
    lir_node_add_order_edge(fn, alpha, blend);
    lir_block_set_return(m.ctx, b, 1, &p);
    ASSERT_EQ(runPass("normalize_before_llvm")(m.ctx, fn), 1) << c.what;
    EXPECT_EQ(verifyFunction(fn), "") << c.what;
    lir_node *after = nullptr, *test = nullptr;
    // The nodes are looked up again because the pass may have rebuilt them; the pointers from
    // before must not be relied on.
    for (lir_node *n : blockNodes(b)) {
      after = n->opcode == LIR_OP_BLEND ? n : after;
      test = n->opcode == LIR_OP_ALPHA_TEST ? n : test;
    }
    ASSERT_TRUE(after && test) << c.what;
    lir_node *v = lir_node_get_operand(after, 0);
    EXPECT_EQ(lir_type_width_class(v->type), c.narrowed ? lir_width_16 : lir_width_32) << c.what;
    // The alpha test before a float blend reads component 3 of the narrowed colour; the ordering stays.
    bool ordered = false;
    // Walks the order edges that arrive at the new blend; ends[0] is the node that must come
    // first.
    for (lir_edge *e = after->graph.lists[LIR_EDGE_ORDER][0]; e; e = e->next[0])
      ordered = ordered || reinterpret_cast<lir_node *>(e->ends[0]) == test;
    EXPECT_TRUE(ordered) << c.what;
    lir_node *a = lir_node_get_operand(test, 1);
    // The alpha test is changed only together with a narrowed float colour. For the small integers
    // the blend becomes 16-bit but the test keeps its 32-bit reference.
    EXPECT_EQ(lir_type_width_class(a->type), c.narrowed && c.isFloat ? lir_width_16 : lir_width_32) << c.what;
    if (c.narrowed && c.isFloat) {
      ASSERT_EQ(a->opcode, LIR_OP_CONSTANT);
      EXPECT_EQ(lir_const_get_f64(a, 0), c.f[3]);
    }
  }
}

// A dot product of two 3-lane vectors: one multiply and two adds; with signed zeros kept the sum starts from +0,
// as the folder's and the GPU's does, so that products that are all -0 give +0.
TEST(NormalizeBeforeLlvm, DotProductBecomesMultiplyAndAdds) {
  const lir_type v3 = lir_type_make(lir_kind_float, lir_width_32, 3);
  for (int signedZeros = 0; signedZeros < 2; ++signedZeros) {
    TwoParams f(v3, kF32, signedZeros);
    f.finish(f.m.node(f.b, LIR_OP_DOT, kF32, {f.x, f.y}));
    // Used before and after the pass on the same function, with a new client each time. Every lane
    // multiplies -0 (0x80000000) by 1.0 (0x3f800000), so all three products are -0.
    auto run = [&]() {
      lir_opt_test::Client client;
      std::vector<uint8_t> minusZeros(12), ones(12);
      uint32_t mz = 0x80000000u, one = 0x3f800000u;
      for (int k = 0; k < 3; ++k) {
        memcpy(&minusZeros[4 * k], &mz, 4);
        memcpy(&ones[4 * k], &one, 4);
      }
      client.parameters = {minusZeros, ones};
      lir_opt_test::RunResult r = lir_opt_test::interpretFunction(f.m.ctx, f.fn, client, 1000);
      EXPECT_TRUE(r.finished);
      // Stays 0 if the run gives no value, which would look like +0; the check on finished above
      // reports an incomplete run.
      uint32_t bits = 0;
      if (r.finished && !r.values.empty() && r.values[0].size() >= 4)
        memcpy(&bits, r.values[0].data(), 4);
      return bits;
    };
    EXPECT_EQ(run(), 0u) << "the dot product itself gives +0";
    ASSERT_EQ(runPass("normalize_before_llvm")(f.m.ctx, f.fn), 1);
    std::vector<lir_opcode> ops = opcodes(f.b);
    EXPECT_EQ(count(ops, LIR_OP_FMUL), 1u);
    // Two adds join three products; the third one adds the starting +0.
    EXPECT_EQ(count(ops, LIR_OP_FADD), signedZeros ? 3u : 2u);
    EXPECT_EQ(count(ops, LIR_OP_DOT), 0u);
    // -0 + -0 + -0 is -0, but +0 + -0 is +0, so the extra add decides the sign. Without signed
    // zeros the result may differ from the +0 seen before the pass.
    EXPECT_EQ(run(), signedZeros ? 0u : 0x80000000u) << signedZeros;
  }
}

TEST(NormalizeBeforeLlvm, DynamicInsertBecomesASelect) {
  IrModule m;
  lir_type params[3] = {kI32, kF32, kV4F32};
  lir_function *fn = lir_module_add_function(m.ctx, 1, &kV4F32, "main", 1, 3, params);
  lir_block *b = lir_block_new(m.ctx, fn);
  lir_node *index = lir_build_parameter(m.ctx, b, kI32, 0), *value = lir_build_parameter(m.ctx, b, kF32, 1);
  lir_node *vector = lir_build_parameter(m.ctx, b, kV4F32, 2);
  lir_node *insert = m.node(b, LIR_OP_INSERT_DYNAMIC, kV4F32, {index, value, vector});
  lir_block_set_return(m.ctx, b, 1, &insert);
  ASSERT_EQ(runPass("normalize_before_llvm")(m.ctx, fn), 1);
  EXPECT_EQ(verifyFunction(fn), "");
  lir_node *r = lir_node_get_operand(lir_block_control_node(b), 0);
  ASSERT_EQ(r->opcode, LIR_OP_SELECT);
  EXPECT_EQ(lir_node_get_operand(r, 1), vector);
  // The select takes the value for true lanes first, the value for false lanes second and the
  // condition last. Here a lane whose number equals the index takes the spread scalar, and the
  // others keep the vector.
  lir_node *spread = lir_node_get_operand(r, 0), *cmp = lir_node_get_operand(r, 2);
  ASSERT_EQ(spread->opcode, LIR_OP_SWIZZLE);
  EXPECT_EQ(lir_node_get_operand(spread, 0), value);
  ASSERT_EQ(cmp->opcode, LIR_OP_ICMP);
  EXPECT_EQ(cmp->payload[0], 0u);
  EXPECT_EQ(cmp->type, lir_type_make(lir_kind_bool, lir_width_32, 4));
  lir_node *numbers = lir_node_get_operand(cmp, 1);
  ASSERT_EQ(numbers->opcode, LIR_OP_CONSTANT);
  // The index is compared with the constant vector 0, 1, 2, 3, so index 2 makes only lane 2 true.
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(lir_const_get_u64(numbers, i), i);
}

// The interpreter does not evaluate a run-time insert: a reference of the test's own does (lane k of the vector
// takes the value when k equals the index), before the pass; after it, the select the insert became gives the same
// lanes for every index inside the vector, at 8, 16 and 32 bits.
struct InsertReference {
  // Indexed by parameter number. Each buffer must hold at least as many bytes as the type of its
  // parameter, since insertClient copies that many without checking.
  std::vector<std::vector<uint8_t>> params;
};

int insertClient(lir_node *node, void *data) {
  auto &ref = *static_cast<InsertReference *>(data);
  uint32_t bytes = lir_type_byte_size(node->type);
  if (node->opcode == LIR_OP_PARAMETER && node->payload[0] < ref.params.size()) {
    memcpy(node->value, ref.params[node->payload[0]].data(), bytes);
    return 1;
  }
  // Everything else is left to the interpreter. Once the pass has removed the insert, this client
  // therefore supplies only the parameters, and the select is evaluated by the interpreter itself.
  if (node->opcode != LIR_OP_INSERT_DYNAMIC)
    return 0;
  lir_node *index = lir_interp_operand_as_const(node, 0), *value = lir_interp_operand_as_const(node, 1);
  lir_node *vector = lir_interp_operand_as_const(node, 2);
  if (!index || !value || !vector)
    return 0;
  uint32_t lane = lir_width_class_bytes(lir_type_width_class(node->type));
  uint64_t k = lir_const_get_u64(index, 0);
  for (uint32_t i = 0; i < lir_type_count(node->type); ++i) {
    // An index outside the vector matches no lane, and the vector comes out unchanged.
    uint64_t v = i == k ? lir_const_get_u64(value, 0) : lir_const_get_u64(vector, i);
    // Copies the low bytes of the 64-bit value, which relies on a little-endian host.
    memcpy(static_cast<uint8_t *>(node->value) + i * lane, &v, lane);
  }
  return 1;
}

TEST(NormalizeBeforeLlvm, DynamicInsertKeepsItsValueForEveryIndex) {
  for (uint32_t width : {uint32_t(lir_width_8), uint32_t(lir_width_16), uint32_t(lir_width_32)}) {
    const uint32_t lanes = 4;
    lir_type vec = lir_type_make(lir_kind_int, width, lanes), scalar = lir_type_with_count(vec, 1);
    for (uint64_t index = 0; index < lanes; ++index) {
      IrModule m;
      lir_type params[3] = {kI32, scalar, vec};
      lir_function *fn = lir_module_add_function(m.ctx, 1, &vec, "main", 1, 3, params);
      lir_block *b = lir_block_new(m.ctx, fn);
      lir_node *p[3];
      for (uint32_t i = 0; i < 3; ++i)
        p[i] = lir_build_parameter(m.ctx, b, params[i], i);
      lir_node *insert = m.node(b, LIR_OP_INSERT_DYNAMIC, vec, {p[0], p[1], p[2]});
      lir_block_set_return(m.ctx, b, 1, &insert);
      InsertReference ref;
      // The buffers are sized for the widest case and filled with patterns: the scalar is 0xab in
      // every byte, and the vector counts up from 0x10, so each lane can be told from the others
      // at every width.
      ref.params = {std::vector<uint8_t>(4), std::vector<uint8_t>(8, 0xab), std::vector<uint8_t>(32)};
      memcpy(ref.params[0].data(), &index, 4);
      for (uint32_t i = 0; i < 32; ++i)
        ref.params[2][i] = uint8_t(0x10 + i);
      auto run = [&]() {
        cmpbe_mempool pool;
        EXPECT_EQ(cmpbe_mempool_init(&pool, 0, cmpbe_mempool_get_allocator(m.ctx->pool)), 1);
        lir_node *results[1] = {};
        int notFinished = 1;
        EXPECT_EQ(lir_interp_run(m.ctx, &pool, fn, 1, results, 1000, &notFinished, insertClient, &ref, nullptr,
                                 nullptr),
                  1);
        EXPECT_EQ(notFinished, 0);
        std::vector<uint64_t> values;
        // The lanes are copied out before the pool is released. A missing result gives an empty
        // list, which the size check on the first run catches.
        for (uint32_t i = 0; results[0] && i < lanes; ++i)
          values.push_back(lir_const_get_u64(results[0], i));
        cmpbe_mempool_term(&pool);
        return values;
      };
      std::vector<uint64_t> before = run();
      ASSERT_EQ(before.size(), lanes);
      EXPECT_EQ(before[index] & 0xff, 0xabu);
      // The lane after the inserted one must be untouched. At 16 bits with index 1 that is lane 2,
      // whose low byte is 0x10 + 2 * 2 = 0x14.
      EXPECT_EQ(before[(index + 1) % lanes] & 0xff, 0x10u + ((index + 1) % lanes) * lir_width_class_bytes(width));
      ASSERT_EQ(runPass("normalize_before_llvm")(m.ctx, fn), 1);
      EXPECT_EQ(count(opcodes(b), LIR_OP_INSERT_DYNAMIC), 0u);
      // Whole lanes are compared here, not just the low bytes checked above.
      EXPECT_EQ(run(), before) << "width " << width << " index " << index;
    }
  }
}

// On random functions no all/any comparison, insert, dot product or typed undefined value is left.
TEST(NormalizeBeforeLlvm, NothingTheTranslationCannotTakeIsLeft) {
  // The environment variable sets how many functions are tried. Text that is not a number gives 0
  // samples, and the test then fails at its last check instead of passing without having tried
  // anything.
  const char *text = getenv("VESK_LIR_EQUIV_SAMPLES");
  uint32_t samples = text ? uint32_t(strtoul(text, nullptr, 10)) : 200;
  uint32_t left = 0, expanded = 0;
  static const lir_opcode kGone[] = {LIR_OP_IEQ_ALL, LIR_OP_IEQ_ANY, LIR_OP_FCMP_ALL, LIR_OP_FCMP_ANY,
                                     LIR_OP_ICMP_ALL, LIR_OP_ICMP_ANY, LIR_OP_INSERT_DYNAMIC, LIR_OP_DOT};
  auto countGone = [](lir_function *f) {
    uint32_t n = 0;
    for (lir_block *b : blocksInCreationOrder(f))
      for (lir_node *x : blockNodes(b)) {
        for (lir_opcode op : kGone)
          n += x->opcode == op;
        // Undefined values without a type are not counted, because the pass keeps them.
        n += x->opcode == LIR_OP_UNDEF && lir_type_get_kind(x->type) != lir_kind_none;
      }
    return n;
  };
  for (uint32_t seed = 0; seed < samples; ++seed) {
    IrModule m;
    // Each function is generated from its own seed, so a failing one can be produced again by
    // itself.
    lir_opt_test::Choices in(seed);
    lir_function *fn = lir_opt_test::generateFunction(m, in, "generated", seed % 2 == 0);
    ASSERT_NE(fn, nullptr);
    expanded += countGone(fn);
    ASSERT_EQ(runPass("normalize_before_llvm")(m.ctx, fn), 1);
    left += countGone(fn);
  }
  EXPECT_EQ(left, 0u);
  // Guards against an empty success: if the generator made hardly any of these nodes, finding none
  // left would prove nothing. With the default 200 samples, more than 20 must have been present
  // before the pass.
  EXPECT_GT(expanded, samples / 10);
}

} // namespace
