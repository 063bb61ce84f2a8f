// The compiler interface's small services: options, variants, results, per-stage names, colour-space matrices.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmpbe_options.h"
#include "test_allocator.h"

using cmpbe_test::PoolFixture;

namespace {

// Pins down the interface's fixed tables and mappings, mostly by looping over rows of inputs with
// their expected results, so a new case is usually a new row. Options are allocated from a pool or
// initialised in the caller's memory, and the matrices are written into the caller's buffer. The
// release test works by recording: its callback appends each pointer to a shared vector, which is
// cleared beforehand and then compared in order.
TEST(CmpbeOptionsTest, DefaultsAndKeyedSetter) {
  PoolFixture f;
  cmpbe_options *options = cmpbe_options_new(&f.pool);
  ASSERT_NE(options, nullptr);
  const uint32_t defaults[CMPBE_OPTIONS_WORDS] = {0, 0, 0, 0, 2, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(options->words, defaults, sizeof defaults), 0);

  struct Case {
    uint32_t key;
    int result;
    int word; // -1: nothing changes
  };
  // In the accepted rows a key lands three words further on: 1 in word 4, 5 in word 8, 11 in word
  // 14. Keys 0 and 12 lie just outside and must report 0.
  for (Case c : {Case{0, 0, -1}, Case{12, 0, -1}, Case{0xFFFFFFFF, 0, -1}, Case{1, 1, 4}, Case{5, 1, 8},
                 Case{11, 1, 14}}) {
    // Taken anew for each case because earlier settings stay in place; every word other than the
    // target must match this copy.
    cmpbe_options before = *options;
    // The value contains the key, so each write differs from the defaults and from the writes
    // before it.
    EXPECT_EQ(cmpbe_set_option(options, c.key, 0xABCD0000u + c.key), c.result) << c.key;
    for (uint32_t w = 0; w < CMPBE_OPTIONS_WORDS; ++w)
      EXPECT_EQ(options->words[w], (int)w == c.word ? 0xABCD0000u + c.key : before.words[w]) << c.key << " word " << w;
  }

  cmpbe_options local;
  // Filled with a pattern first, so a word that the initialiser skipped would not pass for a zero
  // default.
  std::memset(&local, 0x5A, sizeof local);
  cmpbe_options_init(&local);
  EXPECT_EQ(std::memcmp(local.words, defaults, sizeof defaults), 0);

  f.allocator.failed = 1; // the pool fails every request from now on
  EXPECT_EQ(cmpbe_options_new(&f.pool), nullptr);
}

TEST(CmpbeOptionsTest, GpuIdVariantsAndSelector) {
  EXPECT_EQ(cmpbe_gpu_id_or_default(0), 0xd0000u);
  EXPECT_EQ(cmpbe_gpu_id_or_default(0x70102), 0x70102u);

  // Both output pointers may be null when only the count is wanted.
  EXPECT_EQ(cmpbe_get_variant_names(nullptr, nullptr), 15u);
  const char *const *names = nullptr;
  const uint32_t *bits = nullptr;
  ASSERT_EQ(cmpbe_get_variant_names(&names, &bits), 15u);
  // Names and bits are parallel arrays, so the order matters. Each name except normal has a single
  // bit of its own, which lets variants be combined in one mask.
  const std::vector<std::pair<std::string, uint32_t>> expected = {
      {"normal", 0},        {"epta", 0x2},          {"noblend", 0x10},
      {"nolod", 0x20},      {"per_fragment_shader", 0x800}, {"pilot", 0x80},
      {"instanced_pilot", 0x8}, {"spmrt", 0x200},   {"geometry_count", 0x4},
      {"no_index_buffer", 0x400}, {"no_sampler_transform", 0x40}, {"position_shader", 0x100},
      {"attribute_shader", 0x1}, {"noatest", 0x1000}, {"fast_external_sampler_transform", 0x2000}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(names[i], expected[i].first);
    EXPECT_EQ(bits[i], expected[i].second) << names[i];
  }

  for (auto [selector, code] : std::vector<std::pair<uint32_t, int32_t>>{{0, 0}, {1, -1}, {2, -2}, {99, -2}})
    EXPECT_EQ(cmpbe_selector_code(nullptr, selector), code);
}

// The release callback receives only the block and no context, so its record has to live outside
// the test.
std::vector<void *> released;
void recordRelease(void *block) { released.push_back(block); }

TEST(CmpbeOptionsTest, FreeResultsReleasesBuffersRecordByRecordThenTheArray) {
  cmpbe_free_results(nullptr);
  int a0, b0, b1, a2;
  cmpbe_compile_result results[3] = {};
  // Only the first record carries the release function and the count of 3; the others stay zero,
  // so both must be read from here before the array itself is released.
  results[0] = {nullptr, nullptr, &a0, nullptr, &b0, recordRelease, 3};
  results[1].second_buffer = &b1; // no first buffer
  results[2].first_buffer = &a2;  // no second buffer
  released.clear();
  cmpbe_free_results(results);
  // Missing buffers are skipped and not passed on as null. The array comes last because its
  // records are needed until then.
  EXPECT_EQ(released, (std::vector<void *>{&a0, &b0, &b1, &a2, results}));
}

TEST(CmpbeOptionsTest, PerStageNames) {
  using NameFn = const char *(*)(uint32_t);
  struct Row {
    NameFn fn;
    const char *stem;
    // When true, a stage without a name of its own gets the Compute name; when false it gets null.
    // Stage 0 thus gives gl_vesk_SSBOCompute for SSBO but nothing for ImageSizes.
    bool blendHasCompute;
  };
  const Row rows[] = {{cmpbe_get_image_sizes_name, "ImageSizes", false},
                      {cmpbe_get_texture_gather_mirror_name, "TextureGatherMirror", true},
                      {cmpbe_get_texture_sizes_name, "TextureSizes", true},
                      {cmpbe_get_ssbo_name, "SSBO", true},
                      {cmpbe_get_color_space_coeff_name, "ColorSpaceCoeff", true}};
  const char *const stages[8] = {nullptr, "Vertex", "Fragment", nullptr, "Compute", "TessCtrl", "TessEval", "Geometry"};
  for (const Row &row : rows) {
    for (uint32_t stage : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 0xFFFFFFFFu}) {
      // The range check has to come first, since stages such as 8 and 0xFFFFFFFF would index past
      // the array.
      const char *suffix = stage < 8 && stages[stage] ? stages[stage] : row.blendHasCompute ? "Compute" : nullptr;
      const char *name = row.fn(stage);
      if (!suffix)
        EXPECT_EQ(name, nullptr) << row.stem << " " << stage;
      else
        EXPECT_STREQ(name, (std::string("gl_vesk_") + row.stem + suffix).c_str()) << stage;
    }
  }
}

TEST(CmpbeOptionsTest, ColorSpaceMatrices) {
  struct Case {
    uint32_t standard, toYcbcr;
    double first, last, yConstant;
  };
  // The first and last literal of each matrix, and its row-1 constant.
  const Case cases[] = {
      {0, 0, 1.164383562, -1.085630789, -0.874202218}, {1, 0, 1.0, -0.88947451, -0.70374902},
      {2, 0, 1.164383562, -1.133402218, -0.972945075}, {7, 0, 1.164383562, -1.133402218, -0.972945075},
      {0, 1, 0.256788235, 0.501960784, 0.062745098},   {1, 5, 0.299, 0.501960784, 0.0},
      {2, 1, 0.182585882, 0.501960784, 0.062745098},   {0xFFFFFFFF, 1, 0.182585882, 0.501960784, 0.062745098},
  };
  for (const Case &c : cases) {
    double m[12];
    // All bits set makes each double a NaN, which equals nothing, so an element left unwritten
    // fails its comparison.
    std::memset(m, 0xFF, sizeof m);
    EXPECT_EQ(cmpbe_color_space_matrix(m, c.standard, c.toYcbcr), m);
    EXPECT_EQ(m[0], c.first) << c.standard << " " << c.toYcbcr;
    EXPECT_EQ(m[11], c.last) << c.standard << " " << c.toYcbcr;
    // The twelve values form three rows of four, with the constant at the end of each row; index 3
    // is therefore the first row's constant.
    EXPECT_EQ(m[3], c.yConstant) << c.standard << " " << c.toYcbcr;
  }
  double bt601Full[12];
  cmpbe_color_space_matrix(bt601Full, 1, 1);
  const double expected[12] = {0.299, 0.587, 0.114, 0.0, -0.168735892, -0.331264108, 0.5, 0.501960784,
                               0.5,   -0.418687589, -0.081312411, 0.501960784};
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(bt601Full[i], expected[i]) << i;
}

} // namespace
