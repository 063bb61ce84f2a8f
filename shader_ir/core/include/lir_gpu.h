/* GPU product identities: what differs between the products of the generation, answered from one id.
 *
 * A lir_gpu_id is 0xPPMMmm: product, major revision, minor revision. Nine ids are known; every query answers any
 * id and any number (false, "" or null for what is unknown). All functions are pure and allocation-free. */
#ifndef LIR_GPU_H
#define LIR_GPU_H

#include <stdint.h>

typedef uint32_t lir_gpu_id;

enum : lir_gpu_id {
  LIR_GPU_TQAX_R0P0 = 0x0c0000,
  LIR_GPU_TWOX_R0P0 = 0x0d0000,
  LIR_GPU_TWOX_R0P1 = 0x0d0001,
  LIR_GPU_TWOX_R1P0 = 0x0d0100,
  LIR_GPU_TJUX_R0P0 = 0x0e0000,
  LIR_GPU_TJUX_R0P1 = 0x0e0001,
  LIR_GPU_TLUX_R0P0 = 0x0f0000,
  LIR_GPU_TXEX_R0P0 = 0x100000,
  LIR_GPU_TZIX_R0P0 = 0x110000,
};

/* Feature numbers the shader IR consults. */
enum : uint32_t {
  LIR_GPU_FEATURE_FAST_RECIP_VARIANT = 44,     /* instruction variant of the fast reciprocal (square root) */
  LIR_GPU_FEATURE_ALT_RESOURCE_ACCESS = 47,    /* second translation of two resource accesses */
  LIR_GPU_FEATURE_PER_SAMPLE_INTERPOLATION = 48,
  LIR_GPU_FEATURE_SHADER_RESOURCE_TABLES = 52,
};

/* Feature 0..53 of the id; false for unknown ids and numbers. */
bool lir_gpu_has_feature(lir_gpu_id id, uint32_t feature);
/* Hardware issue of the id; false for unknown ids and numbers. */
bool lir_gpu_has_issue(lir_gpu_id id, uint32_t issue);
/* "tWOx.r0p0" and so on; "" for an unknown id, never null. */
const char *lir_gpu_revision_name(lir_gpu_id id);
/* The null-terminated list of back-end feature names of the id's product; null for an unknown id. */
const char *const *lir_gpu_feature_names(lir_gpu_id id);
bool lir_gpu_id_is_supported(lir_gpu_id id);

#endif /* LIR_GPU_H */
