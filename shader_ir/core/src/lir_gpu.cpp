// GPU product identities. The feature and issue sets are comparisons and ranges on the number, so no unknown
// number can index past a table.
#include "lir_gpu.h"

#include <stddef.h>

namespace {

// Answers questions about a GPU id: its features, its issues, its revision name and the list of
// its feature names. Feature questions first fold the id into a product through productOf, because
// the revisions of a product share one feature set, while issues and revision names are chosen by
// the full id. The numeric feature sets and the name lists are separate constants, and the code
// does not derive one from the other. No state is kept, so calls can come in any order; an id
// outside the switches gets false, an empty string or a null list.
enum Product { Unknown, TQAx, TWOx, TJUx, TLUx, TXEx };

// A case here makes an id supported and gives it features and a name list. lir_gpu_has_issue and
// lir_gpu_revision_name have switches of their own, whose defaults answer false and "" for an id
// added only here.
Product productOf(lir_gpu_id id) {
  switch (id) {
  case LIR_GPU_TQAX_R0P0:
    return TQAx;
  case LIR_GPU_TWOX_R0P0:
  case LIR_GPU_TWOX_R0P1:
  case LIR_GPU_TWOX_R1P0:
    return TWOx;
  case LIR_GPU_TJUX_R0P0:
  case LIR_GPU_TJUX_R0P1:
    return TJUx;
  case LIR_GPU_TLUX_R0P0:
    return TLUx;
  case LIR_GPU_TXEX_R0P0:
  case LIR_GPU_TZIX_R0P0:
    return TXEx; // tXEx and tZIx answer alike
  default:
    return Unknown;
  }
}

// Both ends count: in(f, 7, 9) holds for 7, 8 and 9.
bool in(uint32_t n, uint32_t lo, uint32_t hi) { return n >= lo && n <= hi; }

// The list ends at nullptr and carries no length, so the terminator must stay last. Its 28 names
// match in number the 28 feature numbers accepted for TQAx in lir_gpu_has_feature; a change to one
// needs the same change to the other.
const char *const tqaxNames[] = {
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
    nullptr,
};

// Thirteen names, as many as the ten common numbers plus 48 to 50 that lir_gpu_has_feature accepts
// for TWOx.
const char *const twoxNames[] = {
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
    nullptr,
};

// The same as twoxNames without the register-count, message-preload and pixel-format entries,
// which leaves ten names in the same order.
const char *const tjuxNames[] = {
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
    nullptr,
};

// The one list that breaks the common order: the position-variant epilogue comes second.
const char *const tluxNames[] = {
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
    nullptr,
};

// Serves both ids that productOf maps to TXEx. Against tluxNames it lacks the position-variant
// epilogue and adds the malloced IDVS, shader resource table and dtsel entries: 15 - 1 + 3 = 17
// names.
const char *const txexNames[] = {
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
    nullptr,
};

} // namespace

// Takes any number: one that no range covers is false, as is every number for an Unknown product.
bool lir_gpu_has_feature(lir_gpu_id id, uint32_t f) {
  switch (productOf(id)) {
  case TQAx:
    return f <= 1 || in(f, 7, 9) || in(f, 11, 16) || f == 22 || in(f, 29, 43) || f == 51;
  case TWOx:
  case TJUx: {
    bool common = f <= 1 || f == 5 || f == 32 || f == 37 || f == 39 || f == 42 || f == 44 || f == 46 || f == 51;
    // The two products differ only here: 49 is true for TWOx and false for TJUx, while 51 is true
    // for both through the common set.
    return common || (productOf(id) == TWOx && in(f, 48, 50));
  }
  case TLUx:
    // The split range leaves out 47, which TXEx accepts; 51 is accepted here and not there.
    return f == 5 || f == 18 || f == 20 || f == 32 || f == 37 || f == 39 || f == 42 || in(f, 44, 46) ||
           in(f, 48, 51) || f == 53;
  case TXEx:
    return f == 5 || f == 10 || f == 18 || f == 20 || f == 32 || f == 37 || f == 39 || f == 42 || in(f, 44, 50) ||
           f == 52 || f == 53;
  case Unknown:
    break;
  }
  return false;
}

// Switches on the id itself, since revisions of one product can differ: issue 11 holds for both
// tWOx r0 revisions and is gone in r1p0.
bool lir_gpu_has_issue(lir_gpu_id id, uint32_t issue) {
  switch (id) {
  case LIR_GPU_TQAX_R0P0:
    return issue <= 10;
  case LIR_GPU_TWOX_R0P0:
  case LIR_GPU_TWOX_R0P1:
    return issue == 1 || issue == 11;
  case LIR_GPU_TWOX_R1P0:
  case LIR_GPU_TLUX_R0P0:
  case LIR_GPU_TXEX_R0P0:
  case LIR_GPU_TZIX_R0P0:
    return issue == 1;
  case LIR_GPU_TJUX_R0P0:
  case LIR_GPU_TJUX_R0P1:
    return issue <= 1;
  default:
    return false;
  }
}

// Here tXEx and tZIx stay apart, although they share a product. The texts are static literals, so
// the caller neither frees nor copies them.
const char *lir_gpu_revision_name(lir_gpu_id id) {
  switch (id) {
  case LIR_GPU_TQAX_R0P0:
    return "tQAx.r0p0";
  case LIR_GPU_TWOX_R0P0:
    return "tWOx.r0p0";
  case LIR_GPU_TWOX_R0P1:
    return "tWOx.r0p1";
  case LIR_GPU_TWOX_R1P0:
    return "tWOx.r1p0";
  case LIR_GPU_TJUX_R0P0:
    return "tJUx.r0p0";
  case LIR_GPU_TJUX_R0P1:
    return "tJUx.r0p1";
  case LIR_GPU_TLUX_R0P0:
    return "tLUx.r0p0";
  case LIR_GPU_TXEX_R0P0:
    return "tXEx.r0p0";
  case LIR_GPU_TZIX_R0P0:
    return "tZIx.r0p0";
  default:
    return "";
  }
}

// The caller walks the list up to its nullptr entry. The result itself is null for an unsupported
// id, so it must be checked before the first read.
const char *const *lir_gpu_feature_names(lir_gpu_id id) {
  switch (productOf(id)) {
  case TQAx:
    return tqaxNames;
  case TWOx:
    return twoxNames;
  case TJUx:
    return tjuxNames;
  case TLUx:
    return tluxNames;
  case TXEx:
    return txexNames;
  case Unknown:
    break;
  }
  return nullptr;
}

bool lir_gpu_id_is_supported(lir_gpu_id id) { return productOf(id) != Unknown; }
