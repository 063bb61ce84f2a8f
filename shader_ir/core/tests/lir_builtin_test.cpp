/*
 * Checks the symbols that lir_module_get_builtin_uniform hands out against a handwritten table of
 * expected layouts. The main test runs through the builtin indices for stages 1 to 8 in both
 * uniform layouts, with a new module for each pairing, and asks for most symbols twice to see that
 * the module caches them. The remaining tests look closer at an index whose tag differs from its
 * cache slot, at the one builtin that is a block, and at requests made while the memory pool
 * fails.
 */
#include <gtest/gtest.h>

#include <string>

#include "lir_metadata.h"
#include "lir_symbol.h"
#include "lir_test_ir.h"

namespace {

using namespace lir_test;

// Indexed by stage number. Entries 0, 3 and 4 share the Compute suffix, and stage 8 has no entry
// of its own.
const char *const kStageSuffix[] = {"Compute", "Vertex", "Fragment", "Compute", "Compute", "TessCtrl", "TessEval", "Geometry"};

// The creators' table as the driver documents it: name (a per-stage base gets the stage suffix), size, alignment,
// shape (0 element, 1 array, 2 block), array count, element basic class, count, width class, mode.
struct Expected {
  std::string name;
  // Covers the whole symbol, so for arrays it is the array count times the element's bytes: index
  // 5 has 8 elements of two 4-byte components, which gives 64.
  uint64_t size;
  uint32_t alignment;
  uint32_t shape, arrayCount;
  uint32_t basicClass, count, width, mode;
  // The builtin_index expected on the symbol. It can differ from the index asked for, because 14
  // and 15 are told apart by stage.
  uint32_t tag;
};

Expected expectedFor(uint32_t index, uint32_t stage, bool compact) {
  // Stage 8 would read past the eight suffixes, so it falls back to entry 0.
  std::string suffix = kStageSuffix[stage < 8 ? stage : 0];
  switch (index) {
  // The compact layout halves the element from four 4-byte components to two, which takes size and
  // alignment from 16 to 8.
  case 1: return compact ? Expected{"gl_vesk_SSBO" + suffix, 8, 8, 1, 1, 2, 2, 2, 1, 1}
                         : Expected{"gl_vesk_SSBO" + suffix, 16, 16, 1, 1, 2, 4, 2, 1, 1};
  case 2: return {"gl_vesk_SSBOMaxArrayIndex", 4, 4, 1, 1, 3, 1, 2, 1, 2};
  case 3: return {"gl_vesk_ImageSizes" + suffix, 16, 16, 1, 1, 2, 4, 2, 1, 3};
  case 4: return {"gl_vesk_TextureSizes" + suffix, 16, 16, 1, 1, 1, 4, 2, 1, 4};
  case 5: return {"gl_vesk_AtomicCounters", 64, 8, 1, 8, 2, 2, 2, 1, 5};
  case 6: return {"gl_vesk_ColorSpaceCoeff" + suffix, 24, 8, 1, 3, 1, 4, 1, 2, 6};
  case 7: return {"gl_vesk_TextureGatherMirror" + suffix, 4, 4, 1, 1, 2, 2, 1, 2, 7};
  // A block has no single element, so those columns stay zero and are not compared.
  // NonRmuBufferBlockAndMetadata checks its contents.
  case 8: return {"gl_vesk_non_rmu_buffer", 96, 4, 2, 0, 0, 0, 0, 0, 8};
  case 9: return {"gl_vesk_FragCoordOffset", 4, 4, 0, 0, 1, 2, 1, 2, 9};
  case 10: return {"gl_vesk_tb_icd", 4, 4, 0, 0, 3, 1, 2, 1, 10};
  case 11: return {"gl_vesk_VertexIsPreviousFragment", 2, 2, 0, 0, 4, 1, 1, 1, 11};
  case 12: return {"gl_vesk_TextureSizesSpirv", 4, 4, 1, 1, 3, 2, 1, 2, 12};
  case 13: return {"gl_vesk_SamplerSpirv", 1, 1, 1, 1, 3, 1, 0, 2, 13};
  case 14:
  // The stage alone decides here: asking for 14 or 15 gives the TessCtrl symbol in tessellation
  // control and the TessEval one in every other stage.
  case 15: return stage == LIR_STAGE_TESS_CONTROL ? Expected{"gl_vesk_PatchVerticesInTessCtrl", 4, 4, 0, 0, 3, 1, 2, 1, 14}
                                                  : Expected{"gl_vesk_PatchVerticesInTessEval", 4, 4, 0, 0, 3, 1, 2, 1, 15};
  case 16: return {"gl_vesk_PointSizeParameters", 8, 8, 0, 0, 1, 4, 1, 1, 16};
  case 17: return {"gl_vesk_PrimitivesGenerated", 8, 8, 0, 0, 3, 2, 2, 1, 17};
  case 18: return {"gl_vesk_SampleBuffers", 2, 2, 0, 0, 4, 1, 1, 2, 18};
  case 19: return {"gl_vesk_SampleNumMask", 2, 2, 0, 0, 3, 1, 1, 2, 19};
  case 20: return {"gl_vesk_SamplePosition", 64, 4, 1, 16, 1, 2, 1, 2, 20};
  case 21: return compact ? Expected{"gl_vesk_TessIsPrevious", 2, 2, 0, 0, 3, 2, 0, 2, 21}
                          : Expected{stage == LIR_STAGE_GEOMETRY ? "gl_vesk_TessIsPreviousGeometry" : "gl_vesk_TessIsPreviousFragment",
                                     2, 2, 0, 0, 4, 1, 1, 2, 21};
  case 22: return {"gl_vesk_ViewID", 2, 2, 0, 0, 3, 1, 1, 2, 22};
  case 23: return {"gl_vesk_ViewportTransform", 32, 16, 1, 2, 1, 4, 2, 1, 23};
  case 24: return {"gl_vesk_rotate", 8, 8, 0, 0, 1, 4, 1, 2, 24};
  case 25: return {"gl_vesk_rotate_invert", 8, 8, 0, 0, 1, 4, 1, 2, 25};
  case 26: return {"gl_vesk_rotate_point_coord", 8, 8, 0, 0, 1, 4, 1, 2, 26};
  // Index 27 ends up here. A builtin added after it needs its own case, or it would be compared
  // with this row.
  default: return {"gl_vesk_BlendColor", 16, 16, 0, 0, 1, 4, 2, 1, 27};
  }
}

// A module whose context describes one stage and layout. The context keeps plain pointers to desc
// and options, so both are members and must stay in place while the module is in use.
struct StageModule : IrModule {
  lir_compile_options options{};
  lir_shader_desc desc{};
  StageModule(uint32_t stage, bool compact) {
    options.uniform_layout = compact;
    desc.stage = stage;
    desc.options = &options;
    ctx->shader_desc = &desc;
    ctx->stage = stage;
  }
};

TEST(LirBuiltin, EveryIndexInEveryStageAndLayout) {
  for (uint32_t stage = 1; stage <= 8; ++stage)
    for (bool compact : {false, true}) {
      // Symbols are cached in the module, so a module shared between layouts or stages could
      // return a symbol made for an earlier one.
      StageModule m(stage, compact);
      for (uint32_t index = 1; index <= LIR_BUILTIN_UNIFORM_COUNT; ++index) {
        lir_symbol *s = lir_module_get_builtin_uniform(m.ctx, index);
        std::string where = "index " + std::to_string(index) + " stage " + std::to_string(stage) +
                            (compact ? " compact" : "");
        if (index == 3 && (stage == LIR_STAGE_BLEND || stage == 8)) {
          EXPECT_EQ(s, nullptr) << where; // no image-sizes name for these stages
          continue;
        }
        ASSERT_NE(s, nullptr) << where;
        Expected e = expectedFor(index, stage, compact);
        EXPECT_EQ(s->name, e.name) << where;
        EXPECT_EQ(s->size, e.size) << where;
        EXPECT_EQ(s->alignment, e.alignment) << where;
        EXPECT_EQ(s->storage_class, 9u) << where;
        EXPECT_EQ(s->builtin_index, e.tag) << where;
        ASSERT_NE(s->type, nullptr) << where;
        EXPECT_EQ(s->type->shape, e.shape) << where;
        if (e.shape == 2)
          continue;
        EXPECT_EQ(s->type->array_count, e.arrayCount) << where;
        const lir_symbol_element *el = s->type->element;
        ASSERT_NE(el, nullptr) << where;
        EXPECT_EQ(el->basic_class, e.basicClass) << where;
        EXPECT_EQ(el->count, e.count) << where;
        EXPECT_EQ(el->width_class, e.width) << where;
        EXPECT_EQ(el->mode, e.mode) << where;
        // Three components would take the room of four. For index 6, four components of width
        // class 1 (2 bytes) give 8 bytes, and three such elements give its size of 24.
        EXPECT_EQ(el->byte_size, (e.count == 3 ? 4 : e.count) * lir_width_class_bytes(e.width)) << where;
        EXPECT_EQ(el->eight, 8u) << where;
        // Asked again: the cached symbol.
        EXPECT_EQ(lir_module_get_builtin_uniform(m.ctx, index), s) << where;
      }
    }
}

TEST(LirBuiltin, PatchVerticesInTessEvalIsTaggedFifteenAndCachedUnderFourteen) {
  StageModule m(LIR_STAGE_TESS_EVALUATION, false);
  lir_symbol *s = lir_module_get_builtin_uniform(m.ctx, 14);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->name, "gl_vesk_PatchVerticesInTessEval");
  EXPECT_EQ(s->builtin_index, 15u);
  // Slots count from zero, so the request for 14 fills slot 13 even though the symbol carries tag
  // 15.
  EXPECT_EQ(m.ctx->module->builtin_uniforms[13], s);
  // Index 27 asked twice gives one symbol on the class list.
  lir_symbol *blend = lir_module_get_builtin_uniform(m.ctx, 27);
  EXPECT_EQ(lir_module_get_builtin_uniform(m.ctx, 27), blend);
  int count = 0;
  // Class 9 is the storage class expected of every builtin above. Walking its chain shows whether
  // the second request linked the symbol in again.
  for (lir_symbol *x = m.ctx->module->symbols[9]; x; x = x->class_next)
    count += x == blend;
  EXPECT_EQ(count, 1);
}

TEST(LirBuiltin, NonRmuBufferBlockAndMetadata) {
  StageModule m(LIR_STAGE_FRAGMENT, false);
  lir_symbol *s = lir_module_get_builtin_uniform(m.ctx, 8);
  ASSERT_NE(s, nullptr);
  EXPECT_NE(lir_metadata_get_ptr(s->metadata, "disallow_rmu"), nullptr);
  EXPECT_EQ(lir_metadata_get_int(s->metadata, "gles.binding"), 72u);
  auto *block = static_cast<const lir_symbol_block *>(s->type->block);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->kind, 4u);
  EXPECT_EQ(block->size, 96u);
  EXPECT_EQ(block->count, 1u);
  const lir_symbol_member *member = block->members;
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(member->kind, 5u);
  EXPECT_STREQ(member->name, "array");
  EXPECT_EQ(member->binding, 0xffffu);
  ASSERT_NE(member->array, nullptr);
  // 24 elements of one 4-byte component make up the 96 bytes of the block.
  EXPECT_EQ(member->array->array_count, 24u);
  EXPECT_EQ(member->array->element->basic_class, 2u);
  EXPECT_EQ(member->array->element->width_class, 2u);
  EXPECT_EQ(member->array->element->count, 1u);
}

TEST(LirBuiltin, PoolFailureGivesNull) {
  for (long k = 0; k < 6; ++k) {
    IrModule m(128);
    m.testPool.failAfter(k);
    lir_symbol *s = lir_module_get_builtin_uniform(m.ctx, 8);
    // With a larger k the request may finish before the pool fails. Asking the pool, and not
    // assuming a number of allocations, keeps both outcomes checked: null after a failure, a
    // symbol otherwise.
    if (m.testPool.failed())
      EXPECT_EQ(s, nullptr) << k;
    else
      EXPECT_NE(s, nullptr) << k;
  }
}

} // namespace
