/*
 * Checks the GPU lookup functions, which answer by product id: support, revision name, features,
 * issues and feature names. products() holds the expected answers as plain data, and the tests
 * walk it and ask for each number in a range, so a wrong extra entry shows as clearly as a missing
 * one. Further tests count the name lists, tie one feature constant to its name, and make sure
 * that unknown ids and huge numbers get empty answers.
 */
#include "lir_gpu.h"

#include <string.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The product tables, transcribed as lists so that the code's ranges are checked against them independently.
struct Product {
  // `ids`, `revisions` and `issues` run in parallel: entry i of each describes the same revision.
  // `features` and `names` hold for all ids of the product.
  std::vector<lir_gpu_id> ids;
  std::vector<const char *> revisions;
  std::set<uint32_t> features;
  std::vector<std::set<uint32_t>> issues; // per id
  std::vector<std::string> names;
};

// Both ends of a span are included, so {22, 22} is the single number 22. `hi` must stay below the
// largest uint32_t, or n would wrap to 0 and the loop would not end.
std::set<uint32_t> range(std::initializer_list<std::pair<uint32_t, uint32_t>> spans) {
  std::set<uint32_t> out;
  for (auto [lo, hi] : spans)
    for (uint32_t n = lo; n <= hi; ++n)
      out.insert(n);
  return out;
}

// The order of entries matters in these lists, because the test compares them with the library's
// list as sequences. Each list also has as many names as its product has feature numbers: here 2 +
// 3 + 6 + 1 + 15 + 1 = 28 from the spans in products().
const std::vector<std::string> tqaxNames = {
    "FeaturePositionVariantEpilogue",
    "Feature64BitClauses",
    "FeatureISA_implements_64_bit_clauses",
    "FeatureISA_implements_instruction_csel_64",
    "FeatureISA_implements_instruction_davg",
    "FeatureISA_implements_instruction_delta",
    "FeatureISA_implements_instruction_fadd_ascale",
    "FeatureISA_implements_instruction_fma_mscale",
    "FeatureISA_implements_instruction_fma_pipe_ldexp",
    "FeatureISA_implements_instruction_fma_pipe_mux",
    "FeatureISA_implements_instruction_fma_pipe_swz",
    "FeatureISA_implements_instruction_frexpe_de",
    "FeatureISA_implements_instruction_permute",
    "FeatureISA_implements_instruction_vn_asst3",
    "FeatureISA_implements_instructions_add_pipe_compare_and_additions",
    "FeatureISA_implements_instructions_add_pipe_shift_logic",
    "FeatureISA_implements_instructions_double_width_shifts",
    "FeatureISA_implements_instructions_fma_pipe_all_comparisons",
    "FeatureISA_implements_instructions_fma_pipe_all_conversions",
    "FeatureISA_implements_instructions_fma_pipe_integer_additions",
    "FeatureISA_implements_instructions_fma_pipe_logb_ilogb",
    "FeatureISA_implements_instructions_fma_pipe_shift_logic",
    "FeatureISA_implements_instructions_fp64",
    "FeatureISA_implements_instructions_iaddc_isubb",
    "FeatureISA_implements_instructions_insert_extract",
    "FeatureISA_implements_instructions_rot_32",
    "FeatureISA_implements_instructions_rot_xor_64",
    "FeatureISA_implements_instructions_shift_add",
};
const std::vector<std::string> twoxNames = {
    "FeatureLimitedModifiersWithFMAtoADDTemporaries",
    "FeatureNumRegsVsNumThreads",
    "FeatureMessagePreloadDescriptor",
    "FeaturePixelFormatDescriptor_v7",
    "FeaturePositionVariantEpilogue",
    "Feature64BitClauses",
    "FeatureISA_implements_64_bit_clauses",
    "FeatureISA_implements_instruction_clper",
    "FeatureISA_implements_instructions_double_width_shifts",
    "FeatureISA_implements_instructions_fma_pipe_shift_logic",
    "FeatureISA_implements_instructions_iaddc_isubb",
    "FeatureISA_implements_instructions_rot_xor_64",
    "FeatureISA_implements_instructions_table2",
};
// The tWOx list without its register count, message preload and pixel format entries, 13 - 3 = 10
// names. The feature numbers in products() shrink by three as well: 48, 49 and 50.
const std::vector<std::string> tjuxNames = {
    "FeatureLimitedModifiersWithFMAtoADDTemporaries",
    "FeaturePositionVariantEpilogue",
    "Feature64BitClauses",
    "FeatureISA_implements_64_bit_clauses",
    "FeatureISA_implements_instruction_clper",
    "FeatureISA_implements_instructions_double_width_shifts",
    "FeatureISA_implements_instructions_fma_pipe_shift_logic",
    "FeatureISA_implements_instructions_iaddc_isubb",
    "FeatureISA_implements_instructions_rot_xor_64",
    "FeatureISA_implements_instructions_table2",
};
const std::vector<std::string> tluxNames = {
    "FeatureLimitedModifiersWithFMAtoADDTemporaries",
    "FeaturePositionVariantEpilogue",
    "FeatureNumRegsVsNumThreads",
    "FeatureMessagePreloadDescriptor",
    "FeaturePixelFormatDescriptor_v7",
    "FeatureWideWarps",
    "FeatureISA_implements_instruction_clper",
    "FeatureISA_implements_instruction_idp",
    "FeatureISA_implements_instruction_imuld",
    "FeatureISA_implements_instructions_double_width_shifts",
    "FeatureISA_implements_instructions_fma_pipe_shift_logic",
    "FeatureISA_implements_instructions_iaddc_isubb",
    "FeatureISA_implements_instructions_rot_xor_64",
    "FeatureISA_implements_instructions_table2",
    "FeatureISA_implements_instructions_warp_lane_mask",
};
// The only list here with "FeatureShaderResourceTables", so the test of that feature expects true
// for this product's two ids and false for the others.
const std::vector<std::string> txexNames = {
    "FeatureLimitedModifiersWithFMAtoADDTemporaries",
    "FeatureNumRegsVsNumThreads",
    "FeatureMessagePreloadDescriptor",
    "FeaturePixelFormatDescriptor_v7",
    "FeatureMallocedIDVS",
    "FeatureWideWarps",
    "FeatureShaderResourceTables",
    "FeatureISA_implements_instruction_clper",
    "FeatureISA_implements_instruction_dtsel",
    "FeatureISA_implements_instruction_idp",
    "FeatureISA_implements_instruction_imuld",
    "FeatureISA_implements_instructions_double_width_shifts",
    "FeatureISA_implements_instructions_fma_pipe_shift_logic",
    "FeatureISA_implements_instructions_iaddc_isubb",
    "FeatureISA_implements_instructions_rot_xor_64",
    "FeatureISA_implements_instructions_table2",
    "FeatureISA_implements_instructions_warp_lane_mask",
};

// In an id the low byte is the number after p, the next byte the number after r, and the bits
// above them select the product: 0x0d0100 is tWOx r1p0. Issues can differ between revisions of one
// product, as r1p0 no longer has issue 11, while the features stay the same.
std::vector<Product> products() {
  std::set<uint32_t> twox = {0, 1, 5, 32, 37, 39, 42, 44, 46, 48, 49, 50, 51};
  std::set<uint32_t> tjux = {0, 1, 5, 32, 37, 39, 42, 44, 46, 51};
  return {
      {{0x0c0000}, {"tQAx.r0p0"}, range({{0, 1}, {7, 9}, {11, 16}, {22, 22}, {29, 43}, {51, 51}}),
       {range({{0, 10}})}, tqaxNames},
      {{0x0d0000, 0x0d0001, 0x0d0100}, {"tWOx.r0p0", "tWOx.r0p1", "tWOx.r1p0"}, twox, {{1, 11}, {1, 11}, {1}},
       twoxNames},
      {{0x0e0000, 0x0e0001}, {"tJUx.r0p0", "tJUx.r0p1"}, tjux, {{0, 1}, {0, 1}}, tjuxNames},
      {{0x0f0000}, {"tLUx.r0p0"}, {5, 18, 20, 32, 37, 39, 42, 44, 45, 46, 48, 49, 50, 51, 53}, {{1}}, tluxNames},
      {{0x100000, 0x110000}, {"tXEx.r0p0", "tZIx.r0p0"},
       {5, 10, 18, 20, 32, 37, 39, 42, 44, 45, 46, 47, 48, 49, 50, 52, 53}, {{1}, {1}}, txexNames},
  };
}

TEST(LirGpu, EveryKnownIdAgainstTheTables) {
  for (const Product &p : products()) {
    for (size_t i = 0; i < p.ids.size(); ++i) {
      lir_gpu_id id = p.ids[i];
      SCOPED_TRACE(p.revisions[i]);
      EXPECT_TRUE(lir_gpu_id_is_supported(id));
      EXPECT_STREQ(lir_gpu_revision_name(id), p.revisions[i]);
      // Goes past the largest listed feature, 53, so numbers that no product has are checked to be
      // absent too.
      for (uint32_t f = 0; f < 64; ++f)
        EXPECT_EQ(lir_gpu_has_feature(id, f), p.features.count(f) == 1) << "feature " << f;
      for (uint32_t issue = 0; issue < 16; ++issue)
        EXPECT_EQ(lir_gpu_has_issue(id, issue), p.issues[i].count(issue) == 1) << "issue " << issue;
      const char *const *names = lir_gpu_feature_names(id);
      // Must stop the test here: the loop below dereferences the pointer, and an unknown id would
      // give null.
      ASSERT_NE(names, nullptr);
      std::vector<std::string> got;
      // The list ends with a null pointer and carries no length.
      for (; *names; ++names)
        got.push_back(*names);
      EXPECT_EQ(got, p.names);
    }
  }
}

// Counts are written as literals, independent of the name vectors above, with one id for each
// product. For products with several revisions it takes a later one, which must lead to the same
// list as the first.
TEST(LirGpu, NameListSizes) {
  struct Case {
    lir_gpu_id id;
    size_t count;
  } cases[] = {{0x0c0000, 28}, {0x0d0100, 13}, {0x0e0001, 10}, {0x0f0000, 15}, {0x110000, 17}};
  for (const Case &c : cases) {
    size_t n = 0;
    for (const char *const *names = lir_gpu_feature_names(c.id); names[n]; ++n) {
    }
    EXPECT_EQ(n, c.count) << std::hex << c.id;
  }
}

// Features are asked for by number and names are listed as strings, with nothing in the types to
// link them. This ties the constant to its string for each known id.
TEST(LirGpu, ResourceTablesFeatureMatchesTheNameList) {
  for (const Product &p : products())
    for (lir_gpu_id id : p.ids) {
      bool listed = false;
      for (const char *const *names = lir_gpu_feature_names(id); *names; ++names)
        listed |= strcmp(*names, "FeatureShaderResourceTables") == 0;
      EXPECT_EQ(lir_gpu_has_feature(id, LIR_GPU_FEATURE_SHADER_RESOURCE_TABLES), listed) << std::hex << id;
    }
}

TEST(LirGpu, UnknownIdsAnswerNothing) {
  // Several of these are near misses: 0x0d0002 and 0x0d0200 are revisions just past known ones,
  // and 0x0b0000 and 0x120000 lie just outside the range of products. A lookup that matched only
  // the product part would accept 0x0c0001.
  const lir_gpu_id unknown[] = {0, 0x0d0002, 0x0d0200, 0x0c0001, 0x0b0000, 0x120000, 0x0f0001, 0xffffffffu};
  for (lir_gpu_id id : unknown) {
    EXPECT_FALSE(lir_gpu_id_is_supported(id)) << std::hex << id;
    EXPECT_STREQ(lir_gpu_revision_name(id), "") << std::hex << id;
    EXPECT_EQ(lir_gpu_feature_names(id), nullptr) << std::hex << id;
    // Small numbers such as 1 and 5 are present for known products, so a false here comes from the
    // id and not from the number. std::hex stays in force for the whole message, so 44 prints as
    // 2c.
    for (uint32_t n : {0u, 1u, 5u, 44u, 52u, 0xffffffffu}) {
      EXPECT_FALSE(lir_gpu_has_feature(id, n)) << std::hex << id << " " << n;
      EXPECT_FALSE(lir_gpu_has_issue(id, n)) << std::hex << id << " " << n;
    }
  }
  // The id is known this time, so it is the number, far outside the tables, that has to be turned
  // down.
  EXPECT_FALSE(lir_gpu_has_feature(0x100000, 0xffffffffu));
  EXPECT_FALSE(lir_gpu_has_issue(0x0c0000, 0xffffffffu));
}

} // namespace
