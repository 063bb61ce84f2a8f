// legalize_swizzle: the shapes illegal swizzles and combines become, the values they keep, and legality afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_opt_passes.h"
#include "lir_opt_test_equiv.h"
#include "lir_swizzle_legal.h"
#include "lir_pass_test_util.h"
#include "lir_test_ir.h"

namespace {

using namespace lir_test;
using lir_opt_test::checkEquivalence;
using lir_opt_test::Choices;
using lir_opt_test::EquivalenceSettings;

lir_type bytes(uint32_t n) { return lir_type_make(lir_kind_int, lir_width_8, n); }
lir_type halves(uint32_t n) { return lir_type_make(lir_kind_int, lir_width_16, n); }

// A function returning one value of the result type computed from one parameter of the source type.
struct OneValue {
  IrModule m;
  lir_function *fn = nullptr;
  lir_block *b = nullptr;
  lir_node *param = nullptr;
  OneValue(lir_type source, lir_type result) {
    fn = lir_module_add_function(m.ctx, 1, &result, "main", 1, 1, &source);
    b = lir_block_new(m.ctx, fn);
    param = lir_build_parameter(m.ctx, b, source, 0);
  }
  lir_node *swizzle(lir_type type, std::vector<int> lanes, lir_node *value) {
    return lir_pass_test::swizzleOf(m.ctx, b, type, lanes, value);
  }
  void finish(lir_node *value) { ASSERT_NE(lir_block_set_return(m.ctx, b, 1, &value), nullptr); }
  lir_node *result() const { return lir_node_get_operand(lir_block_control_node(b), 0); }
  std::vector<lir_opcode> opcodes() const {
    std::vector<lir_opcode> out;
    for (lir_node *n : blockNodes(b))
      if (n->opcode != LIR_OP_PARAMETER && n->opcode != LIR_OP_CONSTANT && n->opcode != LIR_OP_RETURN)
        out.push_back(n->opcode);
    return out;
  }
  // Runs the pass under the equivalence check: the returned value keeps its bits.
  void runChecked() {
    Choices in(7);
    auto report = checkEquivalence(m, fn, lir_opt_test::runPass("legalize_swizzle"), in);
    EXPECT_TRUE(report.ok(EquivalenceSettings{})) << report.text();
    EXPECT_EQ(report.compared, report.runs);
  }
};

std::vector<int> lanesOf(const lir_node *n, uint32_t count) {
  std::vector<int> out;
  for (uint32_t i = 0; i < count; ++i)
    out.push_back(reinterpret_cast<const int8_t *>(n->payload)[i]);
  return out;
}

TEST(LegalizeSwizzle, LegalWideSwizzleIsOnlyFilled) {
  OneValue f(kV4F32, kV4F32);
  lir_node *x = f.swizzle(kV4F32, {3, -1, 1, -1}, f.param);
  f.finish(x);
  f.runChecked();
  EXPECT_EQ(f.result(), x);
  EXPECT_EQ(lanesOf(x, 4), (std::vector<int>{3, 3, 1, 3}));
  EXPECT_EQ(f.opcodes(), (std::vector<lir_opcode>{LIR_OP_SWIZZLE}));
}

TEST(LegalizeSwizzle, ByteSwapMovesThroughHalfLanes) {
  OneValue f(bytes(4), bytes(2));
  f.finish(f.swizzle(bytes(2), {1, 0}, f.param));
  f.runChecked();
  lir_node *narrow = f.result();
  ASSERT_EQ(narrow->opcode, LIR_OP_TRUNCATE);
  lir_node *moved = lir_node_get_operand(narrow, 0);
  ASSERT_EQ(moved->opcode, LIR_OP_SWIZZLE);
  EXPECT_EQ(moved->type, halves(2));
  EXPECT_EQ(lanesOf(moved, 2), (std::vector<int>{1, 0}));
  lir_node *wide = lir_node_get_operand(moved, 0);
  EXPECT_EQ(wide->opcode, LIR_OP_SIGN_EXTEND);
  EXPECT_EQ(lir_node_get_operand(wide, 0), f.param);
}

TEST(LegalizeSwizzle, MiddleBytesAreShiftedOutOfAWord) {
  OneValue f(bytes(4), bytes(2));
  f.finish(f.swizzle(bytes(2), {1, 2}, f.param));
  f.runChecked();
  lir_node *keep = f.result();
  ASSERT_EQ(keep->opcode, LIR_OP_SWIZZLE);
  EXPECT_EQ(lanesOf(keep, 2), (std::vector<int>{0, 1}));
  lir_node *asBytes = lir_node_get_operand(keep, 0);
  ASSERT_EQ(asBytes->opcode, LIR_OP_COPY);
  EXPECT_EQ(asBytes->type, bytes(4));
  lir_node *shift = lir_node_get_operand(asBytes, 0);
  ASSERT_EQ(shift->opcode, LIR_OP_LSHR);
  EXPECT_EQ(shift->type, kI32);
  lir_node *amount = lir_node_get_operand(shift, 1);
  ASSERT_EQ(amount->opcode, LIR_OP_CONSTANT);
  EXPECT_EQ(amount->type, kI32);
  EXPECT_EQ(lir_const_get_u64(amount, 0), 8u);
  lir_node *word = lir_node_get_operand(shift, 0);
  ASSERT_EQ(word->opcode, LIR_OP_COPY);
  EXPECT_EQ(word->type, kI32);
  EXPECT_EQ(lir_node_get_operand(word, 0), f.param);
}

TEST(LegalizeSwizzle, AlternatingByteCombineBecomesOneSelect) {
  OneValue f(bytes(16), bytes(16));
  lir_node *other = f.swizzle(bytes(16), {2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13}, f.param);
  uint32_t words[4];
  lir_swizzle sel = lir_swizzle_undef();
  for (int i = 0; i < 16; ++i)
    sel.lane[i] = int8_t(i & 1);
  lir_swizzle_to_words(sel, words);
  lir_node *values[2] = {f.param, other};
  f.finish(lir_build_vector_combine(f.m.ctx, f.b, bytes(16), words, 2, values));
  f.runChecked();
  lir_node *select = f.result();
  ASSERT_EQ(select->opcode, LIR_OP_SELECT);
  EXPECT_EQ(lir_node_get_operand(select, 0), f.param);
  lir_node *mask = lir_node_get_operand(select, 2);
  ASSERT_EQ(mask->opcode, LIR_OP_CONSTANT);
  EXPECT_EQ(mask->type, lir_type_make(lir_kind_bool, lir_width_8, 16));
  for (uint32_t i = 0; i < 16; ++i)
    EXPECT_EQ(lir_const_get_u64(mask, i), i % 2 ? 0u : 255u) << i;
}

TEST(LegalizeSwizzle, MarkedWideningOverMarkedNarrowingGoes) {
  // Bytes 3, 2 of a byte pair swapped twice: the second swap's widening reads the first one's narrowing, and the
  // clean-up lets it read the first widened swizzle directly.
  OneValue f(bytes(4), bytes(2));
  lir_node *first = f.swizzle(bytes(2), {3, 2}, f.param);
  f.finish(f.swizzle(bytes(2), {1, 0}, first));
  f.runChecked();
  uint32_t widenings = 0, narrowings = 0;
  for (lir_opcode op : f.opcodes()) {
    widenings += op == LIR_OP_SIGN_EXTEND;
    narrowings += op == LIR_OP_TRUNCATE;
  }
  EXPECT_EQ(widenings, 1u);
  EXPECT_EQ(narrowings, 1u);
  for (lir_node *n : blockNodes(f.b))
    if (n->opcode == LIR_OP_SWIZZLE)
      EXPECT_TRUE(lir_node_swizzle_is_legal(n));
}

TEST(LegalizeSwizzle, SwizzlesStayLegalAndBuildersStopSimplifying) {
  OneValue f(kV4F32, kF32);
  lir_context_set_option(f.m.ctx, LIR_OPT_SIMPLIFY_ON_BUILD, 1);
  f.finish(f.swizzle(kF32, {2}, f.param));
  ASSERT_EQ(lir_opt_test::runPass("legalize_swizzle")(f.m.ctx, f.fn), 1);
  EXPECT_TRUE(lir_context_has_option(f.m.ctx, LIR_OPT_SWIZZLES_LEGAL));
  // An add of two constants stays an add: the builder no longer folds.
  lir_node *one = lir_build_const_float(f.m.ctx, f.b, 1, lir_width_32, 1.0);
  lir_node *sum = lir_build_binary(f.m.ctx, f.b, LIR_OP_FADD, kF32, one, one);
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(sum->opcode, LIR_OP_FADD);
}

// 16-bit swizzles that read beyond their source fit none of the four partial swizzles: the node fails cleanly.
TEST(LegalizeSwizzle, HalfLaneBeyondTheSourceFailsCleanly) {
  OneValue f(halves(4), halves(2));
  lir_node *x = f.swizzle(halves(2), {0, 5}, f.param);
  f.finish(x);
  lir_legalize_state st{};
  st.context = f.m.ctx;
  st.mark = lir_graph_new_mark(f.fn->nodes);
  EXPECT_EQ(lir_legalize_node(&st, x), nullptr);
  lir_graph_release_mark(f.fn->nodes, st.mark);
}

// Every 16-bit swizzle of lanes -1..c-1 over a source of c = 1..8 components splits into at most four legal
// partials. The full sweep (about 70 million swizzles) runs with VESK_LIR_SWIZZLE16_SWEEP=1; otherwise every
// 64th swizzle of the eight-lane results is tried, and every swizzle of the shorter ones.
TEST(LegalizeSwizzle, EveryInRangeHalfLaneFitsAPartial) {
  const char *full = getenv("VESK_LIR_SWIZZLE16_SWEEP");
  uint64_t stride = full && atoi(full) ? 1 : 509;
  uint64_t tried = 0;
  for (uint32_t c = 1; c <= 8; ++c)
    for (uint32_t n = 1; n <= 8; ++n) {
      uint64_t total = 1;
      for (uint32_t i = 0; i < n; ++i)
        total *= c + 1;
      uint64_t step = n == 8 ? stride : 1;
      for (uint64_t code = 0; code < total; code += step) {
        lir_swizzle lanes = lir_swizzle_undef();
        uint64_t rest = code;
        for (uint32_t i = 0; i < n; ++i, rest /= c + 1)
          lanes.lane[i] = int8_t(int(rest % (c + 1)) - 1);
        lir_swizzle partial[4] = {lir_swizzle_undef(), lir_swizzle_undef(), lir_swizzle_undef(),
                                  lir_swizzle_undef()};
        for (uint32_t i = 0; i < n; ++i) {
          if (lanes.lane[i] < 0)
            continue;
          bool placed = false;
          for (int p = 0; p < 4 && !placed; ++p) {
            lir_swizzle trial = partial[p];
            trial.lane[i] = lanes.lane[i];
            if (lir_swizzle_check(trial, halves(n), c, 1, nullptr)) {
              partial[p] = trial;
              placed = true;
            }
          }
          ASSERT_TRUE(placed) << "c " << c << " n " << n << " code " << code << " lane " << i;
        }
        ++tried;
      }
    }
  EXPECT_GT(tried, 100000u);
}

// A function of chains of 8-bit or 16-bit swizzles (every lane used) and two-operand vector combines over its
// parameters, returning the last value: the shapes the pass rewrites, in every combination of counts.
lir_function *laneMoves(IrModule &m, Choices &in) {
  uint32_t w = in.below(2);
  uint32_t m128 = lir_width_class_max_count(w);
  // One kind throughout: a reinterpretation would make booleans of other bits than all ones and zero.
  uint32_t kind = in.flag() ? lir_kind_int : lir_kind_bool;
  lir_type result = lir_type_make(kind, w, 1 + in.below(m128));
  std::vector<lir_type> params;
  for (uint32_t i = 0, n = 1 + in.below(3); i < n; ++i)
    params.push_back(lir_type_make(kind, w, 1 + in.below(m128)));
  lir_function *fn = lir_module_add_function(m.ctx, 1, &result, "moves", 1, uint32_t(params.size()), params.data());
  lir_block *b = fn ? lir_block_new(m.ctx, fn) : nullptr;
  if (!b)
    return nullptr;
  std::vector<lir_node *> values;
  for (uint32_t i = 0; i < params.size(); ++i)
    values.push_back(lir_build_parameter(m.ctx, b, params[i], i));
  for (uint32_t k = 0, steps = 1 + in.below(6); k < steps; ++k) {
    bool last = k + 1 == steps;
    lir_node *a = values[in.below(uint32_t(values.size()))];
    lir_type t = last ? result : lir_type_with_count(a->type, 1 + in.below(m128));
    lir_node *x;
    if (in.below(3)) {
      lir_swizzle lanes = lir_swizzle_undef();
      for (uint32_t i = 0; i < lir_type_count(t); ++i)
        lanes.lane[i] = int8_t(in.below(lir_type_count(a->type)));
      uint32_t words[4];
      lir_swizzle_to_words(lanes, words);
      x = lir_build_swizzle(m.ctx, b, t, words, a);
    } else {
      // Both operands of the combine's type: each a swizzle of an earlier value of that kind.
      lir_node *ops[2];
      for (lir_node *&op : ops) {
        lir_node *v = values[in.below(uint32_t(values.size()))];
        lir_swizzle lanes = lir_swizzle_undef();
        for (uint32_t i = 0; i < lir_type_count(t); ++i)
          lanes.lane[i] = int8_t(in.below(lir_type_count(v->type)));
        uint32_t words[4];
        lir_swizzle_to_words(lanes, words);
        op = lir_build_swizzle(m.ctx, b, t, words, v);
      }
      lir_swizzle sel = lir_swizzle_undef();
      for (uint32_t i = 0; i < lir_type_count(t); ++i)
        sel.lane[i] = int8_t(in.below(2));
      uint32_t words[4];
      lir_swizzle_to_words(sel, words);
      x = ops[0] && ops[1] ? lir_build_vector_combine(m.ctx, b, t, words, 2, ops) : nullptr;
    }
    if (!x)
      return nullptr;
    values.push_back(x);
  }
  lir_node *r = values.back();
  return lir_block_set_return(m.ctx, b, 1, &r) ? fn : nullptr;
}

// Random functions of 8- and 16-bit lane moves, and the general random functions: afterwards every swizzle is
// legal and every value is what it was.
TEST(LegalizeSwizzle, RandomFunctionsBecomeLegalAndKeepTheirValues) {
  const char *text = getenv("VESK_LIR_EQUIV_SAMPLES");
  uint32_t samples = text ? uint32_t(strtoul(text, nullptr, 10)) : 300;
  uint32_t illegal = 0, illegalBefore = 0;
  EquivalenceSettings settings;
  auto countIllegal = [](lir_function *f) {
    uint32_t n = 0;
    for (lir_block *b : blocksInCreationOrder(f))
      for (lir_node *x : blockNodes(b))
        n += x->opcode == LIR_OP_SWIZZLE && !lir_node_swizzle_is_legal(x);
    return n;
  };
  for (uint32_t seed = 0; seed < 2 * samples; ++seed) {
    IrModule m;
    Choices in(seed);
    in.favourLanes(seed % 4 == 1);
    lir_function *fn = seed % 2 ? lir_opt_test::generateFunction(m, in, "generated", seed % 4 == 3)
                                : laneMoves(m, in);
    ASSERT_NE(fn, nullptr) << seed;
    ASSERT_EQ(verifyFunction(fn), "") << seed;
    illegalBefore += countIllegal(fn);
    auto legalize = [&](lir_context *ctx, lir_function *f) {
      int ok = lir_opt_test::runPass("legalize_swizzle")(ctx, f);
      illegal += countIllegal(f);
      return ok;
    };
    auto report = checkEquivalence(m, fn, legalize, in, settings);
    EXPECT_TRUE(report.ok(settings)) << "seed " << seed << ": " << report.text();
  }
  EXPECT_EQ(illegal, 0u);
  EXPECT_GT(illegalBefore, samples / 2);
}

} // namespace
