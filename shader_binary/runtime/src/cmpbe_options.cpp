// The compiler interface's small services: options, variants, results, per-stage names, colour-space matrices.

#include "cmpbe_options.h"

#include <cstring>

namespace {

// Answers small queries from constant tables and keeps no changeable state of its own. An option
// key from 1 to 11 selects words[key + 3], so the options occupy words 4 to 14 of a block the
// caller holds; initialisation clears the block and writes the defaults there, and later sets
// overwrite one word at a time. The stage name getters share one helper and differ only in the
// table they pass, whose flag decides what a missing name becomes. Result arrays are released
// through a function pointer stored in their first element.
const uint32_t kFirstKey = 1, kLastKey = 11, kKeyWordOffset = 3;
// Indexed by key - 1: key 1 defaults to 2, keys 2 to 5 to 1, and keys 6 to 11 to 0.
const uint32_t kKeyDefaults[kLastKey] = {2, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0};

// Runs parallel to kVariantBits, so an entry must be added or moved in both arrays together.
const char *const kVariantNames[CMPBE_VARIANT_COUNT] = {
    "normal",          "epta",          "noblend",        "nolod",
    "per_fragment_shader", "pilot",     "instanced_pilot", "spmrt",
    "geometry_count",  "no_index_buffer", "no_sampler_transform", "position_shader",
    "attribute_shader", "noatest",      "fast_external_sampler_transform"};
// The bits do not follow the index: "pilot" at index 5 has 0x80, while "geometry_count" at index 8
// has 0x4. "normal" has no bit, and each other variant has a single bit of its own.
const uint32_t kVariantBits[CMPBE_VARIANT_COUNT] = {0,     0x2,   0x10,  0x20, 0x800, 0x80,  0x8,   0x200,
                                                    0x4,   0x400, 0x40,  0x100, 0x1,  0x1000, 0x2000};

// Per-stage names, indexed by stage 1 to 7; a missing name (NULL) in the blend column falls back to compute
// except for the image sizes, which have none.
struct StageNames {
  // Eight slots let the stage number index directly; slot 0 is unused and stays null.
  const char *byStage[8];
  // Also governs stage numbers outside 1 to 7, not just the empty blend slot.
  bool blendAndUnknownUseCompute;
};
const StageNames kImageSizes = {{nullptr, "gl_vesk_ImageSizesVertex", "gl_vesk_ImageSizesFragment", nullptr,
                                 "gl_vesk_ImageSizesCompute", "gl_vesk_ImageSizesTessCtrl",
                                 "gl_vesk_ImageSizesTessEval", "gl_vesk_ImageSizesGeometry"},
                                false};
const StageNames kTextureGatherMirror = {
    {nullptr, "gl_vesk_TextureGatherMirrorVertex", "gl_vesk_TextureGatherMirrorFragment", nullptr,
     "gl_vesk_TextureGatherMirrorCompute", "gl_vesk_TextureGatherMirrorTessCtrl", "gl_vesk_TextureGatherMirrorTessEval",
     "gl_vesk_TextureGatherMirrorGeometry"},
    true};
const StageNames kTextureSizes = {{nullptr, "gl_vesk_TextureSizesVertex", "gl_vesk_TextureSizesFragment", nullptr,
                                   "gl_vesk_TextureSizesCompute", "gl_vesk_TextureSizesTessCtrl",
                                   "gl_vesk_TextureSizesTessEval", "gl_vesk_TextureSizesGeometry"},
                                  true};
const StageNames kSsbo = {{nullptr, "gl_vesk_SSBOVertex", "gl_vesk_SSBOFragment", nullptr, "gl_vesk_SSBOCompute",
                           "gl_vesk_SSBOTessCtrl", "gl_vesk_SSBOTessEval", "gl_vesk_SSBOGeometry"},
                          true};
const StageNames kColorSpaceCoeff = {
    {nullptr, "gl_vesk_ColorSpaceCoeffVertex", "gl_vesk_ColorSpaceCoeffFragment", nullptr,
     "gl_vesk_ColorSpaceCoeffCompute", "gl_vesk_ColorSpaceCoeffTessCtrl", "gl_vesk_ColorSpaceCoeffTessEval",
     "gl_vesk_ColorSpaceCoeffGeometry"},
    true};

// The range test comes first so that an out-of-range stage never indexes the array. Stage 3 with
// kSsbo yields the compute name, while with kImageSizes it yields null.
const char *stageName(const StageNames &names, uint32_t stage) {
  if (stage >= 1 && stage <= 7 && names.byStage[stage])
    return names.byStage[stage];
  return names.blendAndUnknownUseCompute ? names.byStage[CMPBE_STAGE_COMPUTE] : nullptr;
}

// [standard][direction]: direction 0 YCbCr to RGB, 1 RGB to YCbCr; the literals as the conversions define them.
const double kColorSpace[3][2][12] = {
    {{1.164383562, 0.0, 1.596026786, -0.874202218, 1.164383562, -0.39176229, -0.812967647, 0.531667823, 1.164383562,
      2.017232143, 0.0, -1.085630789},
     {0.256788235, 0.504129412, 0.097905882, 0.062745098, -0.148222901, -0.290992785, 0.439215686, 0.501960784,
      0.439215686, -0.367788314, -0.071427373, 0.501960784}},
    {{1.0, 0.0, 1.402, -0.70374902, 1.0, -0.344136286, -0.714136286, 0.53121133, 1.0, 1.772, 0.0, -0.88947451},
     {0.299, 0.587, 0.114, 0.0, -0.168735892, -0.331264108, 0.5, 0.501960784, 0.5, -0.418687589, -0.081312411,
      0.501960784}},
    {{1.164383562, 0.0, 1.792741071, -0.972945075, 1.164383562, -0.213248614, -0.532909329, 0.301482665, 1.164383562,
      2.112401786, 0.0, -1.133402218},
     {0.182585882, 0.614230588, 0.062007059, 0.062745098, -0.100643732, -0.338571954, 0.439215686, 0.501960784,
      0.439215686, -0.398942163, -0.040273524, 0.501960784}},
};

} // namespace

extern "C" {

cmpbe_options *cmpbe_options_new(cmpbe_mempool *pool) {
  auto *options = static_cast<cmpbe_options *>(cmpbe_mempool_alloc(pool, sizeof(cmpbe_options)));
  if (options)
    cmpbe_options_init(options);
  return options;
}

// Works on storage from any source, hence the full clear; words outside 4 to 14 are left at zero.
void cmpbe_options_init(cmpbe_options *options) {
  std::memset(options, 0, sizeof *options);
  for (uint32_t key = kFirstKey; key <= kLastKey; ++key)
    options->words[key + kKeyWordOffset] = kKeyDefaults[key - 1];
}

int cmpbe_options_set(cmpbe_options *options, uint32_t key, uint32_t value) {
  // This check confines writes to the option words; the value itself is stored unchecked.
  if (key < kFirstKey || key > kLastKey)
    return 0;
  options->words[key + kKeyWordOffset] = value;
  return 1;
}

int cmpbe_set_option(cmpbe_options *options, uint32_t key, uint32_t value) {
  return cmpbe_options_set(options, key, value);
}

// Treats id 0 as unspecified; any other id is passed through unchecked.
uint32_t cmpbe_gpu_id_or_default(uint32_t id) { return id ? id : CMPBE_DEFAULT_GPU_ID; }

// Either output may be null if the caller does not want it. The returned count applies to both
// arrays, which are static and must not be freed.
uint32_t cmpbe_get_variant_names(const char *const **names_out, const uint32_t **bits_out) {
  if (names_out)
    *names_out = kVariantNames;
  if (bits_out)
    *bits_out = kVariantBits;
  return CMPBE_VARIANT_COUNT;
}

void cmpbe_free_results(cmpbe_compile_result *results) {
  if (!results)
    return;
  // Function and count are read up front from element 0, because the array holding them is itself
  // released last. Element 0 must therefore exist even when the count is zero.
  void (*release)(void *) = results[0].release;
  uint32_t count = results[0].count;
  for (uint32_t i = 0; i < count; ++i) {
    // A result may lack either buffer, so null ones are skipped.
    if (results[i].first_buffer)
      release(results[i].first_buffer);
    if (results[i].second_buffer)
      release(results[i].second_buffer);
  }
  release(results);
}

// The one getter here that can return null: it does so for stage 3 and for stages outside 1 to 7.
const char *cmpbe_get_image_sizes_name(uint32_t stage) { return stageName(kImageSizes, stage); }
const char *cmpbe_get_texture_gather_mirror_name(uint32_t stage) { return stageName(kTextureGatherMirror, stage); }
const char *cmpbe_get_texture_sizes_name(uint32_t stage) { return stageName(kTextureSizes, stage); }
const char *cmpbe_get_ssbo_name(uint32_t stage) { return stageName(kSsbo, stage); }
const char *cmpbe_get_color_space_coeff_name(uint32_t stage) { return stageName(kColorSpaceCoeff, stage); }

double *cmpbe_color_space_matrix(double out[12], uint32_t standard, uint32_t to_ycbcr) {
  // A standard of 2 or above uses the last matrix pair, and any nonzero to_ycbcr selects direction
  // 1. The 12 doubles are three rows of three factors and an offset: with standard 1 to RGB, the
  // first row is Y + 1.402 Cr - 0.70374902.
  std::memcpy(out, kColorSpace[standard < 2 ? standard : 2][to_ycbcr ? 1 : 0], sizeof kColorSpace[0][0]);
  return out;
}

int32_t cmpbe_selector_code(void *, uint32_t selector) { return selector == 0 ? 0 : selector == 1 ? -1 : -2; }

} // extern "C"
