// The variant passes, run through the driver: a variant copy is kept only when its pass changed it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lir_build.h"
#include "lir_const.h"
#include "lir_gpu.h"
#include "lir_metadata.h"
#include "lir_opt_passes.h"
#include "lir_symbol.h"
#include "lir_pass_test_util.h"
#include "lir_test_ir.h"

namespace {

using namespace lir_test;

const lir_type kHalf4 = 0x40104u;

size_t countOpcode(const lir_function *fn, lir_opcode op) { return lir_pass_test::ofOpcode(fn, op).size(); }

// A function "main" wanting the pass's variant, in a fragment shader on the GPU given.
struct VariantFixture {
  IrModule m;
  lir_compile_options options{};
  lir_shader_desc desc{};
  lir_function *fn;
  lir_block *b;
  lir_node *param;
  explicit VariantFixture(lir_gpu_id gpu = LIR_GPU_TQAX_R0P0, lir_type paramType = kI32) {
    options.gpu_id = gpu;
    desc.options = &options;
    desc.stage = LIR_STAGE_FRAGMENT;
    m.ctx->shader_desc = &desc;
    m.ctx->stage = LIR_STAGE_FRAGMENT;
    fn = lir_module_add_function(m.ctx, 1, &kI32, "main", 1, 1, &paramType);
    b = lir_block_new(m.ctx, fn);
    param = lir_build_parameter(m.ctx, b, paramType, 0);
  }
  lir_node *pinned(lir_opcode op, lir_type type, std::vector<lir_node *> ops) {
    lir_node *n = m.node(b, op, type, ops);
    lir_node_pin_at_block_end(n, b);
    return n;
  }
  // Runs the pass by name with the pool failing after k more blocks; the pass's answer.
  int runFailingAfter(const char *name, long k) {
    lir_node *r = lir_build_const_int(m.ctx, b, 0, 0, 1, lir_width_32);
    lir_block_set_return(m.ctx, b, 1, &r);
    const lir_pass_descriptor *pass = lir_pass_find(name);
    char targets[32];
    snprintf(targets, sizeof targets, "$0x%x$0x0", pass->variant_flag);
    lir_metadata_set_string(fn->metadata, "target_variants_flags", targets);
    lir_metadata_set_int(fn->metadata, "current_variant_flags", 0);
    lir_pass_state s{};
    s.context = m.ctx;
    s.module = m.ctx->module;
    m.testPool.failAfter(k);
    return lir_run_pass(&s, pass);
  }
  // Runs the pass by name; the kept variant copy, or null when it was dropped.
  lir_function *run(const char *name) {
    lir_node *r = lir_build_const_int(m.ctx, b, 0, 0, 1, lir_width_32);
    lir_block_set_return(m.ctx, b, 1, &r);
    const lir_pass_descriptor *pass = lir_pass_find(name);
    EXPECT_NE(pass, nullptr);
    // The variant and the base without it, so that the variant is a copy of its own.
    char targets[32];
    snprintf(targets, sizeof targets, "$0x%x$0x0", pass->variant_flag);
    EXPECT_EQ(lir_metadata_set_string(fn->metadata, "target_variants_flags", targets), 1);
    EXPECT_EQ(lir_metadata_set_int(fn->metadata, "current_variant_flags", 0), 1);
    lir_pass_state s{};
    s.context = m.ctx;
    s.module = m.ctx->module;
    EXPECT_EQ(lir_run_pass(&s, pass), 1) << name;
    EXPECT_EQ(verifyModule(m.ctx->module), "");
    char copy[32];
    snprintf(copy, sizeof copy, "main_0x%x", pass->variant_flag);
    return lir_module_find_function(m.ctx->module, copy);
  }
};

TEST(RewriteSamplerTransformVariant, BypassesEverySamplerTransform) {
  VariantFixture f;
  lir_node *t1 = f.m.node(f.b, LIR_OP_SAMPLER_TRANSFORM, kI32, {f.param});
  lir_node *t2 = f.m.node(f.b, LIR_OP_SAMPLER_TRANSFORM, kI32, {t1});
  f.pinned(33, 0, {t2});
  lir_function *v = f.run("rewrite_sampler_transform_variant");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(countOpcode(v, LIR_OP_SAMPLER_TRANSFORM), 0u);
  EXPECT_EQ(countOpcode(f.fn, LIR_OP_SAMPLER_TRANSFORM), 2u);
  VariantFixture none;
  EXPECT_EQ(none.run("rewrite_sampler_transform_variant"), nullptr);
}

TEST(NoIndexBufferVariant, OnlyTheFieldAtOffset24ReadsZero) {
  for (uint32_t offset : {20u, 24u, 28u}) {
    VariantFixture f;
    lir_symbol *buffer = lir_module_get_builtin_uniform(f.m.ctx, 8);
    ASSERT_NE(buffer, nullptr);
    lir_node *ref = lir_build_symbol_ref63(f.m.ctx, f.b, lir_type_make_pointer(lir_width_64, 9), buffer);
    lir_node *at = lir_build_const_int(f.m.ctx, f.b, offset, 0, 1, lir_width_32);
    lir_node *read = f.pinned(LIR_OP_UNIFORM_LOAD, kI32, {ref, at});
    f.pinned(33, 0, {read});
    lir_function *v = f.run("no_index_buffer_variant");
    if (offset != 24) {
      EXPECT_EQ(v, nullptr) << offset;
      continue;
    }
    ASSERT_NE(v, nullptr);
    for (lir_node *n : blockNodes(v->cfg->entry))
      if (n->opcode == 33) {
        lir_node *value = lir_node_get_operand(n, 0);
        ASSERT_EQ(value->opcode, LIR_OP_CONSTANT);
        EXPECT_EQ(lir_const_get_u64(value, 0), 0u);
      }
  }
}

lir_gpu_id gpuWith(bool feature) {
  static const lir_gpu_id kIds[] = {LIR_GPU_TQAX_R0P0, LIR_GPU_TWOX_R0P0, LIR_GPU_TWOX_R0P1, LIR_GPU_TWOX_R1P0,
                                    LIR_GPU_TJUX_R0P0, LIR_GPU_TJUX_R0P1, LIR_GPU_TLUX_R0P0, LIR_GPU_TXEX_R0P0,
                                    LIR_GPU_TZIX_R0P0};
  for (lir_gpu_id id : kIds)
    if (lir_gpu_has_feature(id, LIR_GPU_FEATURE_PER_SAMPLE_INTERPOLATION) == feature)
      return id;
  return 0;
}

// j per-sample reads (mode 0x41) and plain nodes until the weight is `weight`; a texture operation reading one read
// directly when asked.
struct Interpolation : VariantFixture {
  lir_node *mode;
  std::vector<lir_node *> reads;
  Interpolation(lir_gpu_id gpu, uint32_t j, uint64_t weight, bool direct) : VariantFixture(gpu) {
    mode = lir_build_const_int(m.ctx, b, 0x41, 0, 1, lir_width_32);
    for (uint32_t k = 0; k < j; ++k) {
      lir_node *read = m.node(b, LIR_OP_VARYING_LOAD, kV4F32, {param, mode});
      reads.push_back(read);
      if (direct && k == 0) {
        uint32_t words[8] = {0, 0, 2};
        lir_node *values[5] = {param, param, read, param, param};
        pinned(33, 0, {lir_build_access213(m.ctx, b, kV4F32, words, values)});
      } else {
        pinned(33, 0, {read});
      }
    }
    // A second user of the mode constant, which keeps its value.
    pinned(33, 0, {mode});
    // The return and its constant count as plain nodes too.
    uint64_t w = 0, reads = 0;
    lir_per_fragment_interpolation_weight(fn, &w, &reads);
    for (w += 2; w < weight; ++w)
      pinned(33, 0, {param});
  }
};

TEST(PerFragmentInterpolationVariant, WeightDecides) {
  struct Case {
    uint32_t j;
    uint64_t weight;
    bool rewrites;
  } cases[] = {{2, 80, true}, {2, 81, false}, {3, 81, false}, {3, 80, true}, {0, 10, false}};
  for (const Case &c : cases) {
    Interpolation f(gpuWith(true), c.j, c.weight, false);
    uint64_t w = 0, j = 0;
    lir_per_fragment_interpolation_weight(f.fn, &w, &j);
    EXPECT_EQ(w + 2, c.weight) << c.j; // the return and its constant are built by run()
    lir_function *v = f.run("per_fragment_interpolation_variant");
    EXPECT_EQ(v != nullptr, c.rewrites) << c.j << " " << c.weight;
    if (!v)
      continue;
    // In the copy every read is evaluated per fragment; the other user of the mode word still reads 0x41.
    for (lir_node *n : blockNodes(v->cfg->entry)) {
      if (n->opcode == LIR_OP_VARYING_LOAD)
        EXPECT_EQ(lir_const_get_u64(lir_node_get_operand(n, 1), 0), 0x1u);
      if (n->opcode == 33 && lir_node_get_operand(n, 0)->opcode == LIR_OP_CONSTANT)
        EXPECT_EQ(lir_const_get_u64(lir_node_get_operand(n, 0), 0), 0x41u);
    }
  }
  // Without feature 48 only the direct trigger rewrites; per-sample shading switches the pass off.
  Interpolation plain(gpuWith(false), 2, 20, false);
  EXPECT_EQ(plain.run("per_fragment_interpolation_variant"), nullptr);
  Interpolation direct(gpuWith(false), 2, 20, true);
  EXPECT_NE(direct.run("per_fragment_interpolation_variant"), nullptr);
  Interpolation off(gpuWith(true), 2, 20, true);
  ASSERT_EQ(lir_metadata_set_int(off.m.ctx->module->metadata, "gles.per_sample_shading", 1), 1);
  EXPECT_EQ(off.run("per_fragment_interpolation_variant"), nullptr);
}

// T (the sampler transform), P (alpha test) and B (blend): the blend of T with an alpha test of a zero constant.
struct External : VariantFixture {
  lir_node *t, *p, *blend, *before;
  External(uint32_t tUses = 1) : VariantFixture(LIR_GPU_TQAX_R0P0, kHalf4) {
    t = m.node(b, LIR_OP_SAMPLER_TRANSFORM, kHalf4, {param});
    before = pinned(33, 0, {param});
    p = pinned(LIR_OP_ALPHA_TEST, 0, {param, lir_build_const_float(m.ctx, b, 1, lir_width_32, 0.0)});
    blend = pinned(LIR_OP_BLEND, 0, {t, lir_build_const_int(m.ctx, b, 0, 0, 1, lir_width_32)});
    for (uint32_t k = 1; k < tUses; ++k)
      pinned(33, 0, {t});
    lir_node_add_order_edge(fn, before, p);
    lir_node_add_order_edge(fn, p, blend);
  }
};

TEST(FastExternalSamplerTransformVariant, RewritesTheOneSamplerTransform) {
  External f;
  lir_function *v = f.run("fast_external_sampler_transform_variant");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(countOpcode(v, LIR_OP_ALPHA_TEST), 0u);
  lir_node *blend = nullptr, *before = nullptr;
  for (lir_node *n : blockNodes(v->cfg->entry)) {
    blend = n->opcode == LIR_OP_BLEND ? n : blend;
    before = n->opcode == 33 ? n : before;
  }
  ASSERT_TRUE(blend && before);
  lir_node *t = lir_node_get_operand(blend, 0);
  ASSERT_EQ(t->opcode, LIR_OP_SAMPLER_TRANSFORM);
  ASSERT_EQ(lir_node_num_operands(t), 2u);
  lir_node *ref = lir_node_get_operand(t, 1);
  EXPECT_EQ(ref->type, 0x10202u);
  EXPECT_EQ(ref->payload_ptr, lir_module_get_builtin_uniform(f.m.ctx, 6)); // gl_vesk_ColorSpaceCoeff
  // The node ordered before the alpha test stays ordered before the blend.
  bool ordered = false;
  for (lir_edge *e = blend->graph.lists[LIR_EDGE_ORDER][0]; e; e = e->next[0])
    ordered = ordered || reinterpret_cast<lir_node *>(e->ends[0]) == before;
  EXPECT_TRUE(ordered);
}

TEST(FastExternalSamplerTransformVariant, GivesUp) {
  {
    External f;
    f.pinned(LIR_OP_BLEND, 0, {f.param, f.param});
    EXPECT_EQ(f.run("fast_external_sampler_transform_variant"), nullptr) << "two blends";
  }
  {
    External f;
    f.pinned(36, 0, {});
    EXPECT_EQ(f.run("fast_external_sampler_transform_variant"), nullptr) << "discard";
  }
  {
    External f;
    lir_node *at = f.m.node(f.b, LIR_OP_IADD, lir_type_make_pointer(lir_width_64, 6));
    f.pinned(LIR_OP_STORE, 0, {at, f.param});
    EXPECT_EQ(f.run("fast_external_sampler_transform_variant"), nullptr) << "atomic";
  }
  {
    External f(3);
    EXPECT_EQ(f.run("fast_external_sampler_transform_variant"), nullptr) << "three uses";
  }
  {
    External f;
    ASSERT_EQ(lir_metadata_set_int(f.m.ctx->module->metadata, "coverage_modified", 1), 1);
    EXPECT_EQ(f.run("fast_external_sampler_transform_variant"), nullptr) << "switched off";
  }
}

// With the pool failing after k more blocks, for every k until the run succeeds, on a function each pass changes:
// 0 only when the pool failed.
TEST(VariantPasses, FailCleanlyWhenMemoryRunsOut) {
  for (const char *name : {"rewrite_sampler_transform_variant", "no_index_buffer_variant",
                           "per_fragment_interpolation_variant", "fast_external_sampler_transform_variant"}) {
    bool succeeded = false;
    for (long k = 0; k < 4000 && !succeeded; ++k) {
      std::string n = name;
      int ok;
      bool poolFailed;
      if (n == "fast_external_sampler_transform_variant") {
        External f;
        ok = f.runFailingAfter(name, k);
        poolFailed = f.m.testPool.failed();
      } else if (n == "per_fragment_interpolation_variant") {
        Interpolation f(gpuWith(false), 2, 20, true);
        ok = f.runFailingAfter(name, k);
        poolFailed = f.m.testPool.failed();
      } else {
        VariantFixture f;
        lir_node *t = f.m.node(f.b, LIR_OP_SAMPLER_TRANSFORM, kI32, {f.param});
        lir_symbol *buffer = lir_module_get_builtin_uniform(f.m.ctx, 8);
        lir_node *ref = lir_build_symbol_ref63(f.m.ctx, f.b, lir_type_make_pointer(lir_width_64, 9), buffer);
        lir_node *read = f.pinned(LIR_OP_UNIFORM_LOAD, kI32, {ref, lir_build_const_int(f.m.ctx, f.b, 24, 0, 1, lir_width_32)});
        f.pinned(33, 0, {t, read});
        ok = f.runFailingAfter(name, k);
        poolFailed = f.m.testPool.failed();
      }
      succeeded = ok != 0;
      if (!succeeded)
        EXPECT_TRUE(poolFailed) << name << " at k = " << k;
    }
    EXPECT_TRUE(succeeded) << name;
  }
}

} // namespace
